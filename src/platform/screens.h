#pragma once

#include "platform/geometry.h"

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <optional>
#include <string>
#include <vector>

// The screens in points (y up, origin at the primary screen's bottom-left corner). Points are
// Qt's logical (device-independent) pixels. Main thread only, like everything that asks Qt
// about screens.

namespace velvo::platform {

struct Screen {
    Rect frame;
    Rect visibleFrame; // the frame less panels and docks (Qt's available geometry)
    double refreshRate = 0;
    double devicePixelRatio = 1;
    std::string name;
};

std::vector<Screen> allScreens();
// The screen holding the pointer, else the primary screen; absent without any screen.
std::optional<Screen> mainScreen();
std::optional<Screen> screenContaining(Point point);
Point mouseLocation();

// Conversions flip about the primary screen's geometry.
QPoint toQtPoint(Point point);
Point fromQtPoint(QPointF point);
QRect toQtRect(Rect rect);
Rect fromQtRect(QRectF rect);

// The same conversions with the primary screen's Qt geometry given, for code and tests that
// must not depend on the screens present.
QPointF toQtPoint(Point point, const QRectF& primaryGeometry);
Point fromQtPoint(QPointF point, const QRectF& primaryGeometry);
QRectF toQtRect(Rect rect, const QRectF& primaryGeometry);
Rect fromQtRect(QRectF rect, const QRectF& primaryGeometry);

} // namespace velvo::platform
