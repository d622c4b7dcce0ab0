#pragma once

// Shapes that the sample pet and the icon sheet draw alike.

#include <QColor>
#include <QPainterPath>
#include <QPen>
#include <QPointF>

namespace velvo::sample_pet {

// A pen with round caps and joins, as every outline of the sample art has.
inline QPen roundPen(const QColor& colour, double width) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A heart of the given height centred on `centre` (y down, as QPainter draws).
inline QPainterPath heartPath(QPointF centre, double size) {
    const double s = size / 2;
    QPainterPath path;
    path.moveTo(centre.x(), centre.y() + s);
    path.cubicTo(centre.x() - s * 1.6, centre.y() - s * 0.1, centre.x() - s * 0.9,
                 centre.y() - s * 1.4, centre.x(), centre.y() - s * 0.55);
    path.cubicTo(centre.x() + s * 0.9, centre.y() - s * 1.4, centre.x() + s * 1.6,
                 centre.y() - s * 0.1, centre.x(), centre.y() + s);
    return path;
}

} // namespace velvo::sample_pet
