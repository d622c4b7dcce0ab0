/*
 * Paints one picture of a round little character from a pose made of numbers and styles. All
 * coordinates live in a 256 x 256 box with y growing downward, which paintMochi scales to the
 * wanted side. It works from back to front: shadow and feet first, then ears, body, sprout, face
 * and arms under a common tilt, and last the extras, which stay upright. The helpers set the pen
 * and brush they need themselves, so they can be called in a different order without picking up
 * wrong colours; only the stacking would change.
 */
#include "mochi_painter.h"

#include "drawing_shapes.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace velvo::sample_pet {
namespace {

const QColor kOutline(122, 80, 64);
const QColor kBodyLight(255, 252, 245);
const QColor kBodyEdge(255, 226, 200);
const QColor kEarInner(255, 184, 192);
const QColor kCheek(255, 143, 163);
const QColor kEye(58, 42, 38);
const QColor kLeaf(124, 196, 111);
const QColor kLeafLine(78, 140, 70);
const QColor kHeart(255, 105, 135);
const QColor kGold(246, 196, 70);

// Ground height in the 256 box. Lifting is subtracted from it, since y grows downward; the shadow
// and the dust stay tied to it while the body and feet rise.
constexpr double kGround = 232;

QPen outlinePen(double width = 4.5) {
    return roundPen(kOutline, width);
}

QPainterPath sparklePath(QPointF centre, double size) {
    const double s = size / 2;
    const double w = s * 0.28;
    QPainterPath path;
    path.moveTo(centre.x(), centre.y() - s);
    path.quadTo(centre.x() + w, centre.y() - w, centre.x() + s, centre.y());
    path.quadTo(centre.x() + w, centre.y() + w, centre.x(), centre.y() + s);
    path.quadTo(centre.x() - w, centre.y() + w, centre.x() - s, centre.y());
    path.quadTo(centre.x() - w, centre.y() - w, centre.x(), centre.y() - s);
    return path;
}

// Starts on the left flank at 36 % of the height, runs over the top to the right flank and returns
// underneath. The last curve ends exactly where the first began, so the outline closes without an
// extra line. The width is greatest low down, which gives the sagging, dumpling-like form.
QPainterPath bodyPath(double cx, double bottom, double w, double h) {
    const double top = bottom - h;
    QPainterPath path;
    path.moveTo(cx - w * 0.5, bottom - h * 0.36);
    path.cubicTo(cx - w * 0.53, bottom - h * 0.86, cx - w * 0.27, top, cx, top);
    path.cubicTo(cx + w * 0.27, top, cx + w * 0.53, bottom - h * 0.86, cx + w * 0.5,
                 bottom - h * 0.36);
    path.cubicTo(cx + w * 0.48, bottom + h * 0.02, cx + w * 0.2, bottom, cx, bottom);
    path.cubicTo(cx - w * 0.2, bottom, cx - w * 0.48, bottom + h * 0.02, cx - w * 0.5,
                 bottom - h * 0.36);
    return path;
}

void drawShadow(QPainter& p, const MochiPose& pose) {
    // The shadow gets smaller and fainter as the body rises: a lift of 60 gives 0.5, so alpha 23
    // and half the size. From a lift of 66 on it stays at 0.45 and never vanishes.
    const double shrink = std::clamp(1.0 - pose.liftY / 120.0, 0.45, 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 40, 30, static_cast<int>(46 * shrink)));
    p.drawEllipse(QPointF(128 + pose.shiftX, kGround + 8), 66 * shrink * pose.squashX, 8 * shrink);
}

// A foot value of 1 moves that foot 10 to the right and 3 up; a negative value moves it left
// without lifting it. The feet are drawn outside the tilt, so they stay level while the body
// leans.
void drawFeet(QPainter& p, const MochiPose& pose, double cx) {
    const double y = kGround - 6 - pose.liftY;
    p.setPen(outlinePen(4));
    p.setBrush(kBodyEdge);
    const double left = cx - 34 + pose.leftFoot * 10;
    const double right = cx + 34 + pose.rightFoot * 10;
    p.drawEllipse(QPointF(left, y - std::max(0.0, pose.leftFoot) * 3), 20, 10);
    // Kneeling swaps the right foot for a longer, flatter shape a little further out and lower,
    // and does not raise it.
    if (pose.kneel) {
        p.drawEllipse(QPointF(right + 6, y + 2), 24, 7);
    } else {
        p.drawEllipse(QPointF(right, y - std::max(0.0, pose.rightFoot) * 3), 20, 10);
    }
}

// At angle 0 the arm hangs straight down from the shoulder, which is the pivot. A positive angle
// turns it clockwise on screen, so 90 points it to the left and 180 straight up; the right arm
// needs the negated angle. The ellipse reaches 5 above the pivot, so the joint overlaps the body.
void drawArm(QPainter& p, QPointF shoulder, double angle) {
    p.save();
    p.translate(shoulder);
    p.rotate(angle);
    p.setPen(outlinePen(4));
    p.setBrush(kBodyEdge);
    p.drawEllipse(QPointF(0, 13), 11, 18);
    p.restore();
}

// Closed and Happy eyes are plain arcs, bent down and up, and ignore eyeOpen and the gaze offset
// below. Open and Wide share the rest and differ only in size.
void drawEye(QPainter& p, QPointF centre, const MochiPose& pose, double scale) {
    const double rx = 10.5 * scale;
    const double ry = 14 * scale;
    switch (pose.eyes) {
    case EyeStyle::Closed: {
        QPainterPath arc;
        arc.moveTo(centre.x() - rx, centre.y());
        arc.quadTo(centre.x(), centre.y() + ry * 0.9, centre.x() + rx, centre.y());
        p.setPen(QPen(kEye, 4.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(arc);
        return;
    }
    case EyeStyle::Happy: {
        QPainterPath arc;
        arc.moveTo(centre.x() - rx, centre.y() + ry * 0.35);
        arc.quadTo(centre.x(), centre.y() - ry * 0.95, centre.x() + rx, centre.y() + ry * 0.35);
        p.setPen(QPen(kEye, 4.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(arc);
        return;
    }
    case EyeStyle::Open:
    case EyeStyle::Wide:
        break;
    }
    const double grow = pose.eyes == EyeStyle::Wide ? 1.22 : 1.0;
    const double open = std::clamp(pose.eyeOpen, 0.0, 1.0);
    // Below 0.2 the ellipse would be a sliver, so a flat line stands for the nearly shut eye.
    if (open < 0.2) {
        p.setPen(QPen(kEye, 4.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(centre.x() - rx, centre.y() + 2),
                   QPointF(centre.x() + rx, centre.y() + 2));
        return;
    }
    // Positive lookY means upward, hence the minus sign.
    const QPointF look(pose.lookX * 4.5 * scale, -pose.lookY * 4.5 * scale);
    const QPointF c = centre + look;
    p.setPen(Qt::NoPen);
    p.setBrush(kEye);
    // Only the height follows eyeOpen: at scale 1 an Open eye has radii 10.5 and 14, and half open
    // 10.5 and 7.
    p.drawEllipse(c, rx * grow, ry * grow * open);
    p.setBrush(Qt::white);
    // The highlights move toward the middle as the eye shuts, so they stay on the dark shape, and
    // their height is kept at no less than half so that they remain visible.
    p.drawEllipse(c + QPointF(-rx * 0.3, -ry * 0.38 * open), rx * 0.42 * grow,
                  rx * 0.42 * grow * std::max(open, 0.5));
    p.drawEllipse(c + QPointF(rx * 0.38, ry * 0.35 * open), rx * 0.18 * grow,
                  rx * 0.18 * grow * std::max(open, 0.5));
}

// The mouth has fixed sizes and does not follow the squash; the caller moves only its centre.
// Styles drawn as a bare line path clear the brush, because an open path would otherwise be
// filled.
void drawMouth(QPainter& p, QPointF centre, MouthStyle style) {
    QPen pen(kEye, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (style) {
    case MouthStyle::Smile: {
        QPainterPath path;
        path.moveTo(centre.x() - 9, centre.y() - 2);
        path.quadTo(centre.x() - 4.5, centre.y() + 5, centre.x(), centre.y() - 1);
        path.quadTo(centre.x() + 4.5, centre.y() + 5, centre.x() + 9, centre.y() - 2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        break;
    }
    case MouthStyle::Open:
        p.setPen(pen);
        p.setBrush(QColor(196, 74, 80));
        p.drawEllipse(centre + QPointF(0, 2), 6.5, 7.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 150, 160));
        p.drawEllipse(centre + QPointF(0, 6), 4, 2.8);
        break;
    case MouthStyle::Pucker: {
        QPainterPath path;
        path.moveTo(centre.x() - 2, centre.y() - 5);
        // Two bumps to the right, one above the other, give puckered lips in the shape of a 3.
        path.quadTo(centre.x() + 6, centre.y() - 3, centre.x() - 1, centre.y() + 1);
        path.quadTo(centre.x() + 6, centre.y() + 4, centre.x() - 2, centre.y() + 7);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        break;
    }
    case MouthStyle::Flat:
        p.setPen(pen);
        p.drawLine(centre + QPointF(-5, 1), centre + QPointF(5, 1));
        break;
    case MouthStyle::Grin: {
        QPainterPath path;
        path.moveTo(centre.x() - 10, centre.y() - 2);
        path.quadTo(centre.x(), centre.y() - 1, centre.x() + 10, centre.y() - 2);
        path.quadTo(centre.x() + 9, centre.y() + 11, centre.x(), centre.y() + 11);
        path.quadTo(centre.x() - 9, centre.y() + 11, centre.x() - 10, centre.y() - 2);
        p.setPen(pen);
        p.setBrush(QColor(196, 74, 80));
        p.drawPath(path);
        break;
    }
    }
}

// Has to run after the body is painted, since the stem begins 3 below the crown and would
// otherwise be covered there.
void drawSprout(QPainter& p, double cx, double top) {
    QPainterPath stem;
    stem.moveTo(cx, top + 3);
    stem.quadTo(cx - 1, top - 8, cx + 3, top - 14);
    p.setPen(QPen(kLeafLine, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(stem);
    // The leaf is modelled lying along the x axis and turned into place: -30 points it up to the
    // right, 200 to the left and slightly up.
    auto leaf = [&](QPointF base, double angle) {
        p.save();
        p.translate(base);
        p.rotate(angle);
        QPainterPath path;
        path.moveTo(0, 0);
        path.quadTo(9, -9, 20, 0);
        path.quadTo(9, 8, 0, 0);
        p.setPen(QPen(kLeafLine, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(kLeaf);
        p.drawPath(path);
        p.restore();
    };
    leaf(QPointF(cx + 3, top - 14), -30);
    leaf(QPointF(cx + 2, top - 12), 200);
}

void drawZ(QPainter& p, QPointF origin, double size, int alpha) {
    QPainterPath path;
    path.moveTo(origin);
    path.lineTo(origin + QPointF(size, 0));
    path.lineTo(origin + QPointF(0, size));
    path.lineTo(origin + QPointF(size, size));
    // The stroke grows with the letter but not below 2.5: size 12 gets 2.5, size 22 gets 4.4.
    p.setPen(QPen(QColor(96, 120, 200, alpha), std::max(2.5, size / 5), Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// Places each extra relative to the body's centre, its top or the right hand, in list order, so
// later ones cover earlier ones. The phase drives the motion and should stay from 0 to 1: the
// dust's alpha reaches 0 at 1 and would turn negative beyond.
void drawExtras(QPainter& p, const MochiPose& pose, double cx, double top, double rightHand) {
    const double phase = pose.extraPhase;
    for (Extra extra : pose.extras) {
        switch (extra) {
        case Extra::Heart:
            p.setPen(outlinePen(3));
            p.setBrush(kHeart);
            // From phase 0 to 1 the heart climbs from 6 below the body's top to 12 above it and
            // grows from 26 to 32.
            p.drawPath(heartPath(QPointF(cx + 62, top + 6 - phase * 18), 26 + phase * 6));
            break;
        case Extra::Hearts:
            p.setPen(outlinePen(2.5));
            p.setBrush(kHeart);
            p.drawPath(heartPath(QPointF(cx - 70, top + 20 - phase * 14), 18));
            p.drawPath(heartPath(QPointF(cx + 70, top + 8 - phase * 20), 22));
            p.drawPath(heartPath(QPointF(cx + 14, top - 22 - phase * 10), 14 + phase * 4));
            break;
        case Extra::Sleep:
            drawZ(p, QPointF(cx + 52, top + 10 - phase * 8), 12, 230);
            drawZ(p, QPointF(cx + 70, top - 14 - phase * 10), 17, 200);
            // The last letter also fades with the phase, from alpha 170 to 85.
            drawZ(p, QPointF(cx + 92, top - 42 - phase * 12), 22,
                  static_cast<int>(170 * (1 - phase * 0.5)));
            break;
        case Extra::Sparkle:
            p.setPen(Qt::NoPen);
            p.setBrush(kGold);
            p.drawPath(sparklePath(QPointF(cx - 76, top + 18), 18 + phase * 10));
            // This sparkle shrinks from 26 to 16 while the other two grow, so they seem to twinkle
            // in turn.
            p.drawPath(sparklePath(QPointF(cx + 78, top + 2), 26 - phase * 10));
            p.drawPath(sparklePath(QPointF(cx + 50, top - 26), 12 + phase * 6));
            break;
        case Extra::Ring: {
            const QPointF c(rightHand + 8, top + 58);
            p.setPen(QPen(kGold.darker(120), 4.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c, 11, 11);
            QPainterPath gem;
            gem.moveTo(c + QPointF(0, -26));
            // The gem's lowest corner lies 10 above the ring's centre and the band's top 11 above,
            // so the gem, drawn later, sits on the band.
            gem.lineTo(c + QPointF(8, -18));
            gem.lineTo(c + QPointF(0, -10));
            gem.lineTo(c + QPointF(-8, -18));
            gem.closeSubpath();
            p.setPen(QPen(QColor(90, 150, 210), 2));
            p.setBrush(QColor(190, 230, 255));
            p.drawPath(gem);
            // The glint shows only in the second half of the phase, which makes the gem flash.
            if (phase > 0.5) {
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::white);
                p.drawPath(sparklePath(c + QPointF(12, -28), 12));
            }
            break;
        }
        case Extra::Wave: {
            p.setPen(QPen(kOutline, 3, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            for (int i = 0; i < 2; ++i) {
                // The two arcs share a centre near the hand, with radii 14 and 23 at phase 0 and
                // both 4 larger at phase 1. They span 20 to 80 degrees, the upper right.
                const double r = 14 + i * 9 + phase * 4;
                p.drawArc(QRectF(rightHand + 4 - r, top + 40 - r, 2 * r, 2 * r), 20 * 16, 60 * 16);
            }
            break;
        }
        case Extra::Question: {
            QPainterPath q;
            const QPointF o(cx + 66, top - 4 - phase * 6);
            q.moveTo(o + QPointF(-8, -10));
            q.cubicTo(o + QPointF(-8, -22), o + QPointF(10, -22), o + QPointF(9, -10));
            q.cubicTo(o + QPointF(8, -2), o + QPointF(0, -2), o + QPointF(0, 7));
            p.setPen(QPen(QColor(96, 120, 200), 5, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            p.drawPath(q);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(96, 120, 200));
            p.drawEllipse(o + QPointF(0, 17), 3.5, 3.5);
            break;
        }
        case Extra::Exclamation: {
            const QPointF o(cx + 88, top - 2);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(240, 110, 70));
            // Only the bar hops up, by as much as 4; the dot below it keeps its place.
            p.drawRoundedRect(QRectF(o.x() - 4.5, o.y() - 24 - phase * 4, 9, 26), 4.5, 4.5);
            p.drawEllipse(o + QPointF(0, 12), 5, 5);
            break;
        }
        case Extra::Dust:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(200, 180, 160, static_cast<int>(170 * (1 - phase))));
            for (int side : {-1, 1}) {
                // The puffs drift outward from 62 to 88 on both sides while they grow and fade.
                const double spread = 62 + phase * 26;
                p.drawEllipse(QPointF(cx + side * spread, kGround - 4 - phase * 6), 9 + phase * 5,
                              7 + phase * 4);
                p.drawEllipse(QPointF(cx + side * (spread + 16), kGround - 1), 6 + phase * 3,
                              5 + phase * 2);
            }
            break;
        }
    }
}

} // namespace

// Returns a square picture with a transparent background. For a pose with squash 1 and no lift or
// shift, the body is 168 wide and 142 high and spans y 80 to 222.
QImage paintMochi(const MochiPose& pose, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 256.0, side / 256.0);

    const double cx = 128 + pose.shiftX;
    const double w = 168 * pose.squashX;
    const double h = 142 * pose.squashY;
    // The body ends 10 above the ground line, so the feet, painted before it, show beneath its
    // lower edge. Height is measured up from here: a squash changes the top and leaves the base
    // where it is.
    const double bottom = kGround - 10 - pose.liftY;
    const double top = bottom - h;

    drawShadow(p, pose);
    drawFeet(p, pose, cx);

    p.save();
    // Moving to the base, turning and moving back makes the middle of the body's lower edge the
    // pivot, so the figure leans without sliding. The coordinates below can ignore the tilt.
    p.translate(cx, bottom);
    p.rotate(pose.tilt);
    p.translate(-cx, -bottom);

    // Ears sit behind the body so that only their tips show.
    for (int s : {-1, 1}) {
        p.save();
        p.translate(cx + s * w * 0.3, top + h * 0.12);
        p.rotate(s * 24);
        p.setPen(outlinePen());
        p.setBrush(kBodyEdge);
        p.drawEllipse(QPointF(0, -6), 17, 22);
        p.setPen(Qt::NoPen);
        p.setBrush(kEarInner);
        p.drawEllipse(QPointF(0, -8), 9, 13);
        p.restore();
    }

    const QPainterPath body = bodyPath(cx, bottom, w, h);
    // The light centre sits up and to the left of the middle, so the body looks lit from there and
    // darkens toward the lower right.
    QRadialGradient fill(QPointF(cx - w * 0.18, top + h * 0.3), w * 0.75);
    fill.setColorAt(0, kBodyLight);
    fill.setColorAt(1, kBodyEdge);
    p.setPen(outlinePen());
    p.setBrush(fill);
    p.drawPath(body);
    drawSprout(p, cx, top);

    // One factor for both axes keeps the eyes from being distorted: it is the geometric mean of
    // the squash values, each capped at 1.15. A squash of 1.44 by 0.81 gives about 0.97.
    const double faceScale = std::sqrt(std::min(pose.squashX, 1.15) * std::min(pose.squashY, 1.15));
    // For a pose without squash or lift this is y 148, or 0.58 of the picture height, the gaze
    // anchor that main.cpp writes into the manifest. Moving the eyes means changing that value as
    // well.
    const double eyeY = bottom - h * 0.52;
    const double eyeDX = w * 0.2;
    p.setPen(Qt::NoPen);
    QColor cheek = kCheek;
    cheek.setAlphaF(std::clamp(pose.blush, 0.0, 1.0));
    p.setBrush(cheek);
    p.drawEllipse(QPointF(cx - w * 0.32, bottom - h * 0.37), 15, 9);
    p.drawEllipse(QPointF(cx + w * 0.32, bottom - h * 0.37), 15, 9);
    // The eyes shift by up to 3 sideways here, on top of their own gaze offset in drawEye, and the
    // mouth by 4, so the face seems to turn with the look.
    drawEye(p, QPointF(cx - eyeDX + pose.lookX * 3, eyeY - pose.lookY * 2), pose, faceScale);
    drawEye(p, QPointF(cx + eyeDX + pose.lookX * 3, eyeY - pose.lookY * 2), pose, faceScale);
    drawMouth(p, QPointF(cx + pose.lookX * 4, bottom - h * 0.35 - pose.lookY * 2), pose.mouth);

    // A raised arm starts higher up the side, so that it stands out of the round body.
    auto shoulder = [&](int side, double angle) {
        // Up to 60 degrees the shoulder stays low, from 140 on it is fully raised. At 100 the
        // raise is 0.5, which puts it 0.435 of the width out and 0.46 of the height up.
        const double raise = std::clamp((angle - 60) / 80, 0.0, 1.0);
        return QPointF(cx + side * w * (0.46 - 0.05 * raise), bottom - h * (0.36 + 0.2 * raise));
    };
    drawArm(p, shoulder(-1, pose.leftArm), pose.leftArm);
    drawArm(p, shoulder(1, pose.rightArm), -pose.rightArm);
    // Ends the tilt, so that the extras float upright beside a leaning body.
    p.restore();

    // The hand position is an estimate from the body width, 215 for a pose without squash or
    // shift; it does not follow the arm's angle.
    drawExtras(p, pose, cx, top, cx + w * 0.46 + 10);
    p.end();
    return image;
}

} // namespace velvo::sample_pet
