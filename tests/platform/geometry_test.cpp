#include "platform/geometry.h"
#include "platform/screens.h"

#include <gtest/gtest.h>

namespace velvo::platform {
namespace {

TEST(Geometry, RectEdgesAndContainment) {
    const Rect rect{{10, 20}, {30, 40}};
    EXPECT_EQ(rect.minX(), 10);
    EXPECT_EQ(rect.maxX(), 40);
    EXPECT_EQ(rect.minY(), 20);
    EXPECT_EQ(rect.maxY(), 60);
    EXPECT_EQ(rect.midX(), 25);
    EXPECT_EQ(rect.midY(), 40);
    EXPECT_TRUE(rect.contains({10, 20}));
    EXPECT_FALSE(rect.contains({40, 30}));
    EXPECT_FALSE(rect.contains({20, 60}));
    EXPECT_TRUE((Rect{{0, 0}, {0, 5}}).isEmpty());
    EXPECT_FALSE((Rect{{0, 0}, {0, 5}}).contains({0, 0}));
}

} // namespace
} // namespace velvo::platform
