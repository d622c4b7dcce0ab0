/*
 * Checks the rectangle arithmetic and the conversions between two coordinate systems: the
 * program's own, with its origin at the bottom-left of the primary screen and y growing upwards,
 * and Qt's, where y grows downwards. The Geometry tests pass the primary screen in as a rectangle,
 * so they cover layouts the machine does not have. The Screens tests use the overloads that ask Qt
 * for the live primary screen, and so need a running QGuiApplication. Most conversions are also
 * run backwards to show that they undo each other.
 */
#include "platform/geometry.h"
#include "platform/screens.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace velvo::platform {
namespace {

TEST(Geometry, RectEdgesAndCenter) {
    // The first pair is the origin, the second the size: maxX is 10 + 30 = 40 and midY is 20 + 40
    // / 2 = 40.
    const Rect rect{{10, 20}, {30, 40}};
    EXPECT_EQ(rect.minX(), 10);
    EXPECT_EQ(rect.maxX(), 40);
    EXPECT_EQ(rect.minY(), 20);
    EXPECT_EQ(rect.maxY(), 60);
    EXPECT_EQ(rect.midX(), 25);
    EXPECT_EQ(rect.midY(), 40);
    EXPECT_EQ(rect.width(), 30);
    EXPECT_EQ(rect.height(), 40);
    EXPECT_EQ(rect, (Rect{{10, 20}, {30, 40}}));
    EXPECT_NE(rect, (Rect{{10, 20}, {30, 41}}));
}

// The minimum edges belong to the rectangle and the maximum edges do not, so a point on the border
// between two touching rectangles lies in just one of them. Here x = 39.999 is inside and x = 40
// is outside. Comparisons with NaN are false, so a NaN coordinate must also end up outside.
TEST(Geometry, ContainmentIsHalfOpen) {
    const Rect rect{{10, 20}, {30, 40}};
    struct Case {
        Point point;
        bool inside;
    };
    const Case cases[] = {
        {{10, 20}, true},    {{39.999, 59.999}, true},    {{25, 40}, true},
        {{40, 30}, false},   {{20, 60}, false},           {{9.999, 30}, false},
        {{20, 19.9}, false}, {{std::nan(""), 30}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rect.contains(c.point), c.inside) << c.point.x << "," << c.point.y;
    }
}

TEST(Geometry, EmptyRectanglesContainNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN sizes must count as empty, which a plain test for width <= 0 would miss because that
    // comparison is false for NaN. The origin is the point to probe, since any positive size would
    // contain it.
    for (Size size : {Size{0, 5}, Size{5, 0}, Size{-1, 5}, Size{nan, 5}, Size{5, nan}}) {
        const Rect rect{{0, 0}, size};
        EXPECT_TRUE(rect.isEmpty()) << size.width << "x" << size.height;
        EXPECT_FALSE(rect.contains({0, 0}));
    }
    EXPECT_FALSE((Rect{{0, 0}, {1, 1}}).isEmpty());
}

// The same spot in both systems: point counts up from the bottom-left corner of primary, qtPoint
// counts down in Qt's desktop coordinates.
struct ConversionCase {
    const char* name;
    QRectF primary;
    Point point;
    QPointF qtPoint;
};

// The x offset of the primary screen is added, and y is subtracted from its bottom edge. For the
// offset screen, (10, 20) gives x = 100 + 10 = 110 and y = 50 + 600 - 20 = 630. A point above the
// primary screen gets a negative Qt y: 1080 - 1500 = -420.
TEST(Geometry, PointConversionsFlipAboutThePrimaryScreen) {
    const ConversionCase cases[] = {
        {"bottom-left corner", {0, 0, 1920, 1080}, {0, 0}, {0, 1080}},
        {"top-left corner", {0, 0, 1920, 1080}, {0, 1080}, {0, 0}},
        {"inside", {0, 0, 1920, 1080}, {100.5, 200.25}, {100.5, 879.75}},
        {"screen above the primary", {0, 0, 1920, 1080}, {50, 1500}, {50, -420}},
        {"screen left of the primary", {0, 0, 1920, 1080}, {-800, 10}, {-800, 1070}},
        {"primary not at the origin", {100, 50, 800, 600}, {0, 0}, {100, 650}},
        {"primary not at the origin, inside", {100, 50, 800, 600}, {10, 20}, {110, 630}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF qt = toQtPoint(c.point, c.primary);
        EXPECT_DOUBLE_EQ(qt.x(), c.qtPoint.x());
        EXPECT_DOUBLE_EQ(qt.y(), c.qtPoint.y());
        const Point back = fromQtPoint(qt, c.primary);
        EXPECT_DOUBLE_EQ(back.x, c.point.x);
        EXPECT_DOUBLE_EQ(back.y, c.point.y);
    }
}

// A rectangle's origin changes corner, from bottom-left to top-left, so its height enters the flip
// as well. For the pet window y is 1080 - 0 - 150 = 930; for the taller second screen it is 1080 +
// 120 - 1200 = 0.
TEST(Geometry, RectConversionsKeepTheSizeAndFlipTheOrigin) {
    struct Case {
        const char* name;
        QRectF primary;
        Rect rect;
        QRectF qtRect;
    };
    const Case cases[] = {
        {"pet window at the bottom-left",
         {0, 0, 1920, 1080},
         {{0, 0}, {200, 150}},
         {0, 930, 200, 150}},
        {"whole primary screen", {0, 0, 1920, 1080}, {{0, 0}, {1920, 1080}}, {0, 0, 1920, 1080}},
        {"fractional",
         {0, 0, 1000, 800},
         {{10.5, 20.25}, {100.5, 50.5}},
         {10.5, 729.25, 100.5, 50.5}},
        {"second screen on the right, taller",
         {0, 0, 1920, 1080},
         {{1920, -120}, {1280, 1200}},
         {1920, 0, 1280, 1200}},
        {"offset primary", {100, 50, 800, 600}, {{0, 0}, {800, 600}}, {100, 50, 800, 600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF qt = toQtRect(c.rect, c.primary);
        EXPECT_DOUBLE_EQ(qt.x(), c.qtRect.x());
        EXPECT_DOUBLE_EQ(qt.y(), c.qtRect.y());
        EXPECT_DOUBLE_EQ(qt.width(), c.qtRect.width());
        EXPECT_DOUBLE_EQ(qt.height(), c.qtRect.height());
        const Rect back = fromQtRect(qt, c.primary);
        EXPECT_DOUBLE_EQ(back.origin.x, c.rect.origin.x);
        EXPECT_DOUBLE_EQ(back.origin.y, c.rect.origin.y);
        EXPECT_DOUBLE_EQ(back.width(), c.rect.width());
        EXPECT_DOUBLE_EQ(back.height(), c.rect.height());
    }
}

// The offscreen platform gives one primary screen; the live conversions use it.
TEST(Screens, LiveConversionsUseThePrimaryScreen) {
    QScreen* primary = QGuiApplication::primaryScreen();
    // Fatal, because the pointer is dereferenced right after.
    ASSERT_NE(primary, nullptr);
    const QRect geometry = primary->geometry();

    // Whole numbers, so that rounding to pixels loses nothing and the way back can be compared
    // exactly.
    const Rect rect{{12, 34}, {56, 78}};
    const QRect qt = toQtRect(rect);
    EXPECT_EQ(qt, QRect(geometry.x() + 12, geometry.y() + geometry.height() - 34 - 78, 56, 78));
    EXPECT_EQ(fromQtRect(QRectF(qt)), rect);

    const Point point{3, 4};
    // A point has no height to subtract, unlike the rectangle above.
    EXPECT_EQ(toQtPoint(point), QPoint(geometry.x() + 3, geometry.y() + geometry.height() - 4));
    EXPECT_EQ(fromQtPoint(QPointF(toQtPoint(point))), point);
}

TEST(Screens, IntegerRectanglesRoundTheirEdges) {
    // Rounding the edges keeps two rectangles that touch in points touching in pixels.
    const Rect left{{0.4, 0}, {10.2, 10}};
    const Rect right{{10.6, 0}, {5, 10}};
    // The shared edge at 10.6 rounds to 11 for both. Rounding the width alone would end the left
    // rectangle at 0 + 10 = 10 and leave a gap. The + 1 is needed because QRect::right() is the
    // last column inside, not the edge.
    EXPECT_EQ(toQtRect(left).right() + 1, toQtRect(right).left());
}

TEST(Screens, DescribeTheOffscreenScreen) {
    const auto screens = allScreens();
    ASSERT_FALSE(screens.empty());
    // The primary screen has to come first in the list, and its bottom-left corner is the origin
    // of the coordinate system, hence the exact (0, 0).
    const Screen& primary = screens.front();
    EXPECT_EQ(primary.frame.origin, (Point{0, 0}));
    EXPECT_FALSE(primary.frame.isEmpty());
    EXPECT_FALSE(primary.visibleFrame.isEmpty());
    EXPECT_GE(primary.visibleFrame.minX(), primary.frame.minX());
    EXPECT_LE(primary.visibleFrame.maxY(), primary.frame.maxY());
    EXPECT_GT(primary.devicePixelRatio, 0);
    // Zero is accepted here, so code that divides by the rate has to check it first.
    EXPECT_GE(primary.refreshRate, 0);

    const auto main = mainScreen();
    ASSERT_TRUE(main.has_value());
    EXPECT_FALSE(main->frame.isEmpty());

    const auto containing = screenContaining({primary.frame.midX(), primary.frame.midY()});
    ASSERT_TRUE(containing.has_value());
    EXPECT_EQ(containing->frame, primary.frame);
    // A point off every screen gives no result; there is no fallback to the nearest one.
    EXPECT_FALSE(screenContaining({-1e6, -1e6}).has_value());
}

} // namespace
} // namespace velvo::platform
