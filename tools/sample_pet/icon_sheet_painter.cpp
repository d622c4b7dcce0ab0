/*
 * Draws a sheet of sixteen small pictograms into one transparent image. The icons are a table of
 * functions that share fixed 64 x 64 coordinates; paintIconSheet moves and scales the painter to a
 * cell, lays down a pale disc and calls the table entry with the cell's number. Table order is
 * therefore cell order and must match the list in the header. An icon may leave the pen and brush
 * as it likes, because the painter's state is saved and restored around each cell.
 */
#include "icon_sheet_painter.h"

#include "drawing_shapes.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>
#include <numbers>

namespace velvo::sample_pet {
namespace {

const QColor kInk(82, 60, 49);
const QColor kAccent(231, 143, 54);

QPen inkPen(double width = 4) {
    return roundPen(kInk, width);
}

// Builds a closed star by walking 2 * points corners that alternate between the outer and inner
// radius. The walk starts at -pi/2, which is straight up with y growing downward. With 5 points
// there are 10 corners, 36 degrees apart; for centre (32, 33) and outer radius 22 the first lies
// at (32, 11).
QPainterPath star(QPointF c, double outer, double inner, int points = 5) {
    QPainterPath path;
    for (int i = 0; i < points * 2; ++i) {
        const double r = i % 2 ? inner : outer;
        const double a = -std::numbers::pi / 2 + i * std::numbers::pi / points;
        const QPointF q(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        i == 0 ? path.moveTo(q) : path.lineTo(q);
    }
    path.closeSubpath();
    return path;
}

// Draws the shaft, then two 9-unit barbs from the tip, each turned 0.6 radians (about 34 degrees)
// off the way back to the tail. The pen set here stays on the painter, and the pickup and land
// icons draw their arc and ground line with it.
void arrow(QPainter& p, QPointF from, QPointF to) {
    p.setPen(inkPen(4.5));
    p.drawLine(from, to);
    const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
    for (double side : {-1.0, 1.0}) {
        const double b = a + std::numbers::pi + side * 0.6;
        p.drawLine(to, to + QPointF(9 * std::cos(b), 9 * std::sin(b)));
    }
}

// Each icon is drawn in a 64 x 64 box.
const std::function<void(QPainter&)> kIcons[16] = {
    [](QPainter& p) { // idle: a calm face blinking
        p.setPen(inkPen());
        p.setBrush(QColor(255, 244, 228));
        p.drawEllipse(QPointF(32, 34), 20, 18);
        p.drawLine(QPointF(23, 33), QPointF(29, 33));
        p.setBrush(kInk);
        p.drawEllipse(QPointF(39, 33), 2.8, 3.6);
        p.setBrush(Qt::NoBrush);
        // Arc angles are in sixteenths of a degree, counterclockwise from three o'clock. From 200
        // over 140 degrees the arc passes the lowest point at 270, which makes a smile.
        p.drawArc(QRectF(27, 34, 10, 8), 200 * 16, 140 * 16);
    },
    [](QPainter& p) { // lookaround: an eye
        QPainterPath eye;
        eye.moveTo(12, 32);
        eye.quadTo(32, 12, 52, 32);
        eye.quadTo(32, 52, 12, 32);
        p.setPen(inkPen());
        p.setBrush(Qt::white);
        p.drawPath(eye);
        p.setBrush(kInk);
        p.drawEllipse(QPointF(37, 31), 7, 7);
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(39, 29), 2.2, 2.2);
    },
    [](QPainter& p) { // sleep: a moon and a z
        QPainterPath moon;
        moon.addEllipse(QPointF(28, 36), 16, 16);
        QPainterPath bite;
        bite.addEllipse(QPointF(36, 30), 14, 14);
        p.setPen(inkPen(3));
        p.setBrush(QColor(255, 225, 130));
        // Subtracting one circle from the other gives a single crescent outline, so the pen also
        // follows the inner curve.
        p.drawPath(moon.subtracted(bite));
        QPainterPath z;
        z.moveTo(40, 12);
        z.lineTo(52, 12);
        z.lineTo(40, 24);
        z.lineTo(52, 24);
        p.setPen(inkPen(3.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(z);
    },
    [](QPainter& p) { // react and petted: a burst star
        p.setPen(inkPen(3));
        p.setBrush(QColor(255, 205, 80));
        p.drawPath(star(QPointF(32, 33), 22, 10));
    },
    [](QPainter& p) { // walk: two footprints
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        for (auto [x, y] : {std::pair{22.0, 42.0}, {42.0, 24.0}}) {
            p.drawEllipse(QPointF(x, y), 7, 9);
            for (int t = -1; t <= 1; ++t) {
                // The outer toes sit 1.5 lower than the middle one: for the foot at (22, 42) the
                // toes are at (17, 31.5), (22, 30) and (27, 31.5).
                p.drawEllipse(QPointF(x + t * 5, y - 12 + std::abs(t) * 1.5), 2.4, 2.4);
            }
        }
    },
    [](QPainter& p) { // observe: a magnifying glass
        p.setPen(inkPen(5));
        p.setBrush(QColor(210, 236, 255));
        p.drawEllipse(QPointF(28, 28), 13, 13);
        p.drawLine(QPointF(38, 38), QPointF(51, 51));
    },
    [](QPainter& p) { // pickup: an upward arrow from an open hand
        arrow(p, QPointF(32, 50), QPointF(32, 14));
        p.drawArc(QRectF(16, 40, 32, 14), 200 * 16, 140 * 16);
    },
    [](QPainter& p) { // land: a downward arrow onto the ground
        arrow(p, QPointF(32, 10), QPointF(32, 42));
        p.drawLine(QPointF(14, 52), QPointF(50, 52));
    },
    [](QPainter& p) { // stretch: arms raised wide
        p.setPen(inkPen(4.5));
        p.setBrush(QColor(255, 244, 228));
        p.drawEllipse(QPointF(32, 40), 11, 11);
        p.drawLine(QPointF(24, 33), QPointF(13, 14));
        p.drawLine(QPointF(40, 33), QPointF(51, 14));
    },
    [](QPainter& p) { // kiss: a heart with a small one beside it
        p.setPen(inkPen(3));
        p.setBrush(QColor(255, 105, 135));
        p.drawPath(heartPath(QPointF(28, 36), 30));
        p.drawPath(heartPath(QPointF(48, 18), 12));
    },
    [](QPainter& p) { // hug: two hearts together
        p.setPen(inkPen(3));
        p.setBrush(QColor(255, 150, 170));
        p.drawPath(heartPath(QPointF(24, 34), 24));
        p.setBrush(QColor(255, 105, 135));
        // The hearts overlap, so the one drawn last lies in front.
        p.drawPath(heartPath(QPointF(40, 34), 24));
    },
    [](QPainter& p) { // hoist: double arrow up
        arrow(p, QPointF(24, 52), QPointF(24, 14));
        arrow(p, QPointF(40, 52), QPointF(40, 14));
    },
    [](QPainter& p) { // greet, propose and custom actions: a sparkle
        p.setPen(inkPen(3));
        p.setBrush(kAccent);
        QPainterPath s;
        s.moveTo(32, 10);
        // The control points lie close to the centre (32, 32), which pulls the sides inward
        // between the four tips.
        s.quadTo(36, 28, 54, 32);
        s.quadTo(36, 36, 32, 54);
        s.quadTo(28, 36, 10, 32);
        s.quadTo(28, 28, 32, 10);
        p.drawPath(s);
    },
    [](QPainter& p) { // no scene: a framed landscape
        p.setPen(inkPen(3.5));
        p.setBrush(QColor(220, 240, 255));
        p.drawRoundedRect(QRectF(12, 16, 40, 32), 5, 5);
        QPainterPath hills;
        hills.moveTo(14, 44);
        hills.lineTo(26, 30);
        hills.lineTo(34, 38);
        hills.lineTo(40, 32);
        hills.lineTo(50, 44);
        p.setBrush(QColor(140, 200, 120));
        // The path is left open: filling closes it by itself, but the pen draws no line along the
        // foot of the hills.
        p.drawPath(hills);
        p.setBrush(QColor(255, 210, 100));
        p.drawEllipse(QPointF(42, 24), 3.5, 3.5);
    },
    [](QPainter& p) { // settings and quit: a gear
        p.setPen(inkPen(3));
        p.setBrush(QColor(220, 220, 226));
        QPainterPath gear;
        for (int i = 0; i < 32; ++i) {
            // The radius changes after every second corner, so 32 corners give eight flat teeth:
            // corners 0 and 1 at radius 21, 2 and 3 at 15.
            const double r = (i / 2) % 2 ? 15 : 21;
            const double a = i * std::numbers::pi / 16;
            const QPointF q(32 + r * std::cos(a), 32 + r * std::sin(a));
            i == 0 ? gear.moveTo(q) : gear.lineTo(q);
        }
        gear.closeSubpath();
        QPainterPath hole;
        hole.addEllipse(QPointF(32, 32), 6, 6);
        // The hole is cut out of the shape, not painted over it, so the disc behind shows through.
        p.drawPath(gear.subtracted(hole));
    },
    [](QPainter& p) { // library: three books
        p.setPen(inkPen(3));
        const QColor colours[3] = {QColor(255, 170, 120), QColor(140, 200, 240),
                                   QColor(170, 220, 150)};
        for (int i = 0; i < 3; ++i) {
            p.setBrush(colours[i]);
            // The middle book starts 4 lower and is 4 shorter, so that all three end at y 50, just
            // above the shelf line.
            p.drawRoundedRect(QRectF(13 + i * 13, 14 + (i == 1 ? 4 : 0), 11, 36 - (i == 1 ? 4 : 0)),
                              2, 2);
        }
        p.drawLine(QPointF(10, 52), QPointF(54, 52));
    },
};

} // namespace

QImage paintIconSheet(int cellSide) {
    QImage sheet(cellSide * 4, cellSide * 4, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::transparent);
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 16; ++i) {
        p.save();
        // The move comes before the scaling, so it counts in sheet pixels. With cells of 128, icon
        // 6 goes to column 2, row 1, at (256, 128).
        p.translate((i % 4) * cellSide, (i / 4) * cellSide);
        p.scale(cellSide / 64.0, cellSide / 64.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 246, 236));
        p.drawEllipse(QPointF(32, 32), 30, 30);
        kIcons[i](p);
        p.restore();
    }
    p.end();
    return sheet;
}

} // namespace velvo::sample_pet
