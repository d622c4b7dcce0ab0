/*
 * Paints two landscape backgrounds into new images, working back to front so later shapes cover
 * earlier ones: sky gradient, things in the sky, two overlapping hills from hill(), and in the
 * meadow flowers on top. Large shapes are placed by fractions of width and height and follow the
 * requested size, while flowers and stars have sizes in pixels. Fixed random seeds keep the
 * scattered details the same from call to call at a given size.
 */
#include "scene_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

namespace velvo::sample_pet {
namespace {

// Closed shape filled down to the bottom edge. Y grows downwards, so a crest smaller than base
// bulges up; the second control point mirrors it below base. With base 248 and crest 192 that
// point is at 304 and the right edge ends at 225.6. The curve is only pulled towards crest and
// doesn't reach it; phase slides both control points sideways by a fraction of the width.
QPainterPath hill(double width, double height, double base, double crest, double phase) {
    QPainterPath path;
    path.moveTo(0, height);
    path.lineTo(0, base);
    path.cubicTo(width * (0.25 + phase), crest, width * (0.55 + phase), base + (base - crest),
                 width, base - (base - crest) * 0.4);
    path.lineTo(width, height);
    path.closeSubpath();
    return path;
}

} // namespace

QImage paintMeadowScene(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(140, 205, 250));
    sky.setColorAt(0.7, QColor(214, 238, 255));
    // Must come first: a new QImage holds uninitialised pixels, and this opaque fill covers them
    // all.
    p.fillRect(image.rect(), sky);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 222, 120));
    p.drawEllipse(QPointF(width * 0.82, height * 0.2), height * 0.09, height * 0.09);
    p.setBrush(QColor(255, 255, 255, 230));
    // Centre as fractions of the picture, then a scale; a cloud is three overlapping ellipses.
    for (auto [x, y, s] : {std::tuple{0.18, 0.18, 1.0}, {0.5, 0.12, 0.7}, {0.66, 0.3, 0.85}}) {
        const QPointF c(width * x, height * y);
        const double r = height * 0.05 * s;
        p.drawEllipse(c, r * 1.6, r);
        p.drawEllipse(c + QPointF(-r * 1.2, r * 0.3), r, r * 0.7);
        p.drawEllipse(c + QPointF(r * 1.3, r * 0.3), r * 1.1, r * 0.75);
    }

    p.setBrush(QColor(150, 210, 120));
    p.drawPath(hill(width, height, height * 0.62, height * 0.48, 0.0));
    p.setBrush(QColor(112, 186, 96));
    p.drawPath(hill(width, height, height * 0.78, height * 0.66, 0.12));

    QRandomGenerator random(7);
    const QColor petals[3] = {QColor(255, 160, 180), QColor(255, 240, 150), QColor(255, 255, 255)};
    for (int i = 0; i < 40; ++i) {
        // Keeps the flower centres in the bottom fifth, from 320 down at height 400.
        const QPointF c(random.bounded(width), height * 0.8 + random.bounded(height * 0.2));
        p.setBrush(petals[i % 3]);
        for (int k = 0; k < 4; ++k) {
            const QPointF offset[4] = {{3, 0}, {-3, 0}, {0, 3}, {0, -3}};
            p.drawEllipse(c + offset[k], 2.6, 2.6);
        }
        p.setBrush(QColor(250, 200, 80));
        p.drawEllipse(c, 1.8, 1.8);
    }
    // Ends painting before the image is handed to the caller.
    p.end();
    return image;
}

QImage paintStarryScene(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(24, 30, 74));
    sky.setColorAt(1, QColor(92, 76, 150));
    p.fillRect(image.rect(), sky);

    QRandomGenerator random(11);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 90; ++i) {
        const QPointF c(random.bounded(width), random.bounded(height * 0.7));
        const double r = 0.6 + random.bounded(1.6);
        // Alpha from 120 to 254 varies the brightness of the stars.
        p.setBrush(QColor(255, 250, 220, 120 + random.bounded(135)));
        p.drawEllipse(c, r, r);
    }
    // A crescent moon: a disc with a sky-coloured disc taken out of it.
    QPainterPath moon;
    const QPointF mc(width * 0.2, height * 0.22);
    const double mr = height * 0.09;
    moon.addEllipse(mc, mr, mr);
    QPainterPath bite;
    bite.addEllipse(mc + QPointF(mr * 0.45, -mr * 0.2), mr, mr);
    p.setBrush(QColor(255, 238, 170));
    // Cutting the path instead of painting over it lets the gradient and stars show through the
    // bite.
    p.drawPath(moon.subtracted(bite));

    p.setBrush(QColor(46, 52, 104));
    p.drawPath(hill(width, height, height * 0.7, height * 0.58, 0.05));
    p.setBrush(QColor(34, 38, 80));
    // The opposite phase keeps the two ridges from running parallel.
    p.drawPath(hill(width, height, height * 0.84, height * 0.74, -0.1));
    p.end();
    return image;
}

} // namespace velvo::sample_pet
