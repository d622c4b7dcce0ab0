/*
 * Describes the connected screens and converts points and rectangles between Qt's y-down desktop
 * coordinates and the program's y-up ones. The overloads that take the primary geometry do the
 * arithmetic; those without it look it up through primaryGeometry() and delegate. No geometry is
 * cached, so a call works with the screens as Qt reports them at that moment. Without a
 * QGuiApplication the queries return empty results, and the conversions flip about an empty
 * rectangle.
 */
#include "platform/screens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace velvo::platform {

namespace {

QRectF primaryGeometry() {
    if (!QGuiApplication::instance()) {
        return {};
    }
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? QRectF(primary->geometry()) : QRectF();
}

Screen describe(QScreen* screen, const QRectF& primary) {
    Screen result;
    result.frame = fromQtRect(QRectF(screen->geometry()), primary);
    result.visibleFrame = fromQtRect(QRectF(screen->availableGeometry()), primary);
    result.refreshRate = screen->refreshRate();
    result.devicePixelRatio = screen->devicePixelRatio();
    result.name = screen->name().toStdString();
    return result;
}

} // namespace

// Qt's geometry is in logical pixels with y down; the y-up origin sits at the primary screen's
// bottom-left corner.
QPointF toQtPoint(Point point, const QRectF& primary) {
    return {point.x + primary.x(), primary.y() + primary.height() - point.y};
}

Point fromQtPoint(QPointF point, const QRectF& primary) {
    return {point.x() - primary.x(), primary.y() + primary.height() - point.y()};
}

// A rectangle's top edge in Qt is its maxY here: with a 1920x1080 primary screen at (0, 0), a
// 300x400 rectangle whose lower-left corner is (100, 200) has maxY 600 and lands at Qt (100, 480).
QRectF toQtRect(Rect rect, const QRectF& primary) {
    return {rect.minX() + primary.x(), primary.y() + primary.height() - rect.maxY(), rect.width(),
            rect.height()};
}

Rect fromQtRect(QRectF rect, const QRectF& primary) {
    return {{rect.x() - primary.x(), primary.y() + primary.height() - (rect.y() + rect.height())},
            {rect.width(), rect.height()}};
}

QPoint toQtPoint(Point point) {
    return toQtPoint(point, primaryGeometry()).toPoint();
}

Point fromQtPoint(QPointF point) {
    return fromQtPoint(point, primaryGeometry());
}

QRect toQtRect(Rect rect) {
    // Round the edges, not origin and size apart, so adjacent rectangles stay adjacent.
    QRectF qt = toQtRect(rect, primaryGeometry());
    // With a left edge of 10.4 and a width of 10.2 the edges round to 10 and 21, and a neighbour
    // starting at 20.6 also begins at 21. Rounding the width by itself would end this one at 20
    // and leave a gap.
    int left = static_cast<int>(std::lround(qt.left()));
    int top = static_cast<int>(std::lround(qt.top()));
    int right = static_cast<int>(std::lround(qt.left() + qt.width()));
    int bottom = static_cast<int>(std::lround(qt.top() + qt.height()));
    return QRect(left, top, right - left, bottom - top);
}

Rect fromQtRect(QRectF rect) {
    return fromQtRect(rect, primaryGeometry());
}

std::vector<Screen> allScreens() {
    std::vector<Screen> screens;
    if (!QGuiApplication::instance()) {
        return screens;
    }
    const QRectF primary = primaryGeometry();
    for (QScreen* screen : QGuiApplication::screens()) {
        screens.push_back(describe(screen, primary));
    }
    return screens;
}

std::optional<Screen> mainScreen() {
    if (!QGuiApplication::instance()) {
        return std::nullopt;
    }
    // screenAt() finds nothing when the pointer lies in no screen's area; the primary screen then
    // stands in.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return std::nullopt;
    }
    return describe(screen, primaryGeometry());
}

std::optional<Screen> screenContaining(Point point) {
    for (const Screen& screen : allScreens()) {
        if (screen.frame.contains(point)) {
            return screen;
        }
    }
    return std::nullopt;
}

Point mouseLocation() {
    if (!QGuiApplication::instance()) {
        return {};
    }
    return fromQtPoint(QPointF(QCursor::pos()));
}

} // namespace velvo::platform
