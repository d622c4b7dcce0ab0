/*
 * Checks the arithmetic that places the pet's window. A visible frame is chosen from the pointer
 * position with fallbacks, a square side is derived from that frame's height and the display
 * scale, and the square is set into the frame's bottom-right corner. The y axis points up, so the
 * bottom margin is added to the frame's origin. Screens and pointer are plain values passed in, so
 * the results do not depend on the machine's displays.
 */
#include "pet/pet_window_geometry.h"

#include <gtest/gtest.h>

namespace velvo {
namespace {

using platform::Point;
using platform::Rect;
using platform::Screen;

Screen screen(Rect visible) {
    Screen s;
    s.frame = visible;
    s.visibleFrame = visible;
    return s;
}

struct SizeCase {
    double visibleHeight;
    double displayScale;
    double side;
};

class PetWindowSideTest : public ::testing::TestWithParam<SizeCase> {};

// The side is 0.34 of the height, held between 230 and 300, and only then scaled: 800 gives 272,
// while 1000 would give 340, is cut to 300 and at 0.85 becomes 255. A scaled side may thus leave
// the limits, as 195.5 does.
TEST_P(PetWindowSideTest, ClampedBeforeTheScale) {
    const Rect visible{{0, 0}, {1600, GetParam().visibleHeight}};
    EXPECT_DOUBLE_EQ(petWindowSide(visible, GetParam().displayScale), GetParam().side);
}

INSTANTIATE_TEST_SUITE_P(Heights, PetWindowSideTest,
                         ::testing::Values(SizeCase{1000, 1.0, 300}, SizeCase{600, 1.0, 230},
                                           SizeCase{1000, 0.85, 255}, SizeCase{600, 0.85, 195.5},
                                           SizeCase{800, 1.0, 272}, SizeCase{3000, 1.2, 360},
                                           SizeCase{100, 0.7, 161}));

TEST(PetWindowGeometry, BottomRightCornerOfTheVisibleFrame) {
    const Rect visible{{0, 40}, {1920, 1000}};
    const Rect content = petWindowContentRect(visible, 1.0);
    EXPECT_EQ(content, (Rect{{1920 - 300 - 28, 40 + 24}, {300, 300}}));
}

// The fallback frame is 800 high, hence the unscaled side of 272; at 0.85 it is 231.2, which puts
// the left edge at 1020.8.
TEST(PetWindowGeometry, WithoutAnyScreen) {
    const Rect visible = petVisibleFrame({}, Point{5, 5}, std::nullopt);
    EXPECT_EQ(visible, fallbackPetVisibleFrame);
    const Rect content = petWindowContentRect(visible, 0.85);
    EXPECT_DOUBLE_EQ(content.width(), 272 * 0.85);
    EXPECT_DOUBLE_EQ(content.origin.x, 1280 - 272 * 0.85 - 28);
    EXPECT_DOUBLE_EQ(content.origin.y, 24);
}

// The last argument is the main screen. Each call passes the one the pointer is not on, so a
// result taken from it would fail.
TEST(PetWindowGeometry, ScreenUnderThePointerWins) {
    const Screen primary = screen({{0, 0}, {1280, 800}});
    const Screen secondary = screen({{1280, 0}, {1920, 1080}});
    EXPECT_EQ(petVisibleFrame({primary, secondary}, Point{1500, 300}, primary),
              secondary.visibleFrame);
    EXPECT_EQ(petVisibleFrame({primary, secondary}, Point{100, 300}, secondary),
              primary.visibleFrame);
    const Rect content = petWindowContentRect(secondary.visibleFrame, 1.0);
    EXPECT_DOUBLE_EQ(content.maxX(), 1280 + 1920 - 28);
}

TEST(PetWindowGeometry, PointerOutsideEveryScreenUsesTheMainScreen) {
    const Screen primary = screen({{0, 0}, {1280, 800}});
    const Screen secondary = screen({{1280, 0}, {1920, 1080}});
    EXPECT_EQ(petVisibleFrame({primary, secondary}, Point{-50, -50}, secondary),
              secondary.visibleFrame);
}

TEST(PetWindowGeometry, OverlappingScreensTakeTheFirstInListOrder) {
    const Screen a = screen({{0, 0}, {1280, 800}});
    const Screen b = screen({{0, 0}, {1024, 768}});
    EXPECT_EQ(petVisibleFrame({b, a}, Point{10, 10}, a), b.visibleFrame);
}

// The first argument wins even though c is not in the screen list. After it come the screen under
// the pointer, then the two fallbacks in argument order, and nothing when all are missing.
TEST(PreferredPetWindowScreen, InOrderOfPreference) {
    const Screen a = screen({{0, 0}, {1280, 800}});
    const Screen b = screen({{1280, 0}, {1920, 1080}});
    const Screen c = screen({{-1024, 0}, {1024, 768}});
    EXPECT_EQ(preferredPetWindowScreen(c, {a, b}, Point{1500, 10}, a, a)->visibleFrame,
              c.visibleFrame);
    EXPECT_EQ(preferredPetWindowScreen(std::nullopt, {a, b}, Point{1500, 10}, a, a)->visibleFrame,
              b.visibleFrame);
    EXPECT_EQ(preferredPetWindowScreen(std::nullopt, {a, b}, Point{-9, -9}, b, a)->visibleFrame,
              b.visibleFrame);
    EXPECT_EQ(preferredPetWindowScreen(std::nullopt, {a, b}, Point{-9, -9}, std::nullopt, a)
                  ->visibleFrame,
              a.visibleFrame);
    EXPECT_FALSE(preferredPetWindowScreen(std::nullopt, {}, Point{}, std::nullopt, std::nullopt));
}

} // namespace
} // namespace velvo
