#pragma once

// Plain geometry in points: the origin is the bottom-left corner of the primary screen and y
// grows upwards. Only screens.h converts to Qt's top-left coordinates.

namespace velvo::platform {

struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    double minX() const { return origin.x; }
    double maxX() const { return origin.x + size.width; }
    double minY() const { return origin.y; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return size.width; }
    double height() const { return size.height; }

    // An empty rectangle has no area, or a side that is not a positive number (NaN included).
    bool isEmpty() const { return !(size.width > 0) || !(size.height > 0); }

    // Half-open: the left and bottom edges belong to the rectangle, the right and top do not,
    // so neighbouring screens never both contain a point on their shared edge.
    bool contains(Point p) const {
        return !isEmpty() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }

    friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace velvo::platform
