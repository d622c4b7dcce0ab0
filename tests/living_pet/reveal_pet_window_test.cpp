/*
 * Checks where the pet window is put when it has to be visible, with screens, pointer and window
 * given as plain rectangles and points, so no desktop is needed. The table feeds each row through
 * reveal() into revealedWindowOrigin() and compares the resulting origin. Two more tests cover an
 * equal split between screens and the overlap area by itself. Coordinates grow upwards: a
 * rectangle's origin is its lower left corner.
 */
#include "pet/reveal_pet_window.h"

#include <gtest/gtest.h>

namespace velvo {
namespace {

using platform::Point;
using platform::Rect;

Rect rect(double x, double y, double w, double h) {
    return {{x, y}, {w, h}};
}

// The defaults describe a plain reveal: no preferred screen, no forced move and no main screen to
// fall back on.
RevealInput reveal(Rect frame, std::vector<Rect> screens, Point pointer,
                   std::optional<Rect> preferred = std::nullopt, bool move = false,
                   std::optional<Rect> main = std::nullopt) {
    return {frame, std::move(screens), pointer, preferred, move, main};
}

// Two screens side by side: the primary 1440 × 875 visible above a 25-point panel, a second
// one to its right.
const Rect primary = rect(0, 25, 1440, 875);
// Spans x 1440 to 3360 and starts at y 0, so its lower limit differs from the primary's 25.
const Rect secondary = rect(1440, 0, 1920, 1080);

TEST(RevealPetWindow, PlacesTheWindowByTheRules) {
    struct Case {
        const char* name;
        RevealInput input;
        std::optional<Point> origin;
    };
    // The screen is chosen first, then the window is pushed in by the shortest way. A window at x
    // 1400, 200 wide, has 40 points on the primary and 160 on the secondary, so it goes to x 1440.
    const std::vector<Case> cases = {
        {"fully visible stays", reveal(rect(300, 200, 255, 255), {primary, secondary}, {10, 30}),
         Point{300, 200}},
        {"half off the right edge is pushed in",
         reveal(rect(1300, 200, 255, 255), {primary}, {10, 30}), Point{1440 - 255, 200}},
        {"below the panel is lifted onto the visible area",
         reveal(rect(100, 5, 255, 255), {primary}, {10, 30}), Point{100, 25}},
        {"on the screen holding most of it",
         reveal(rect(1400, 100, 200, 200), {primary, secondary}, {10, 30}), Point{1440, 100}},
        {"a disconnected display: the pointer's screen, nearest place",
         reveal(rect(5000, 300, 255, 255), {primary, secondary}, {2000, 500}),
         Point{1440 + 1920 - 255, 300}},
        {"off every screen without a pointer screen: the main screen",
         reveal(rect(-900, -900, 255, 255), {primary}, {-50, -50}, std::nullopt, false, primary),
         Point{0, 25}},
        {"off every screen: the preferred screen before the pointer's",
         reveal(rect(9000, 300, 255, 255), {primary, secondary}, {10, 30}, secondary),
         Point{1440 + 1920 - 255, 300}},
        {"moving to the preferred screen: its lower right corner",
         reveal(rect(300, 200, 255, 255), {primary, secondary}, {10, 30}, secondary, true),
         Point{1440 + 1920 - 255 - 28, 24}},
        {"a preferred screen without moving leaves a visible window alone",
         reveal(rect(300, 200, 255, 255), {primary, secondary}, {10, 30}, secondary, false),
         Point{300, 200}},
        {"larger than the visible area: left and bottom edges",
         reveal(rect(100, 100, 2000, 1000), {primary}, {10, 30}), Point{0, 25}},
        {"larger than the area while moving: left and bottom edges too",
         reveal(rect(100, 100, 2000, 1000), {primary}, {10, 30}, primary, true), Point{0, 25}},
        {"no screen at all", reveal(rect(100, 100, 255, 255), {}, {10, 30}), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(revealedWindowOrigin(c.input), c.origin) << c.name;
    }
}

TEST(RevealPetWindow, TieGoesToTheFirstScreen) {
    // Straddling the shared edge equally.
    const Rect left = rect(0, 0, 1000, 800);
    const Rect right = rect(1000, 0, 1000, 800);
    // The window covers x 900 to 1100, which is 100 × 200 = 20000 on either screen. In the first
    // one the largest x is 1000 - 200 = 800.
    const RevealInput input = reveal(rect(900, 100, 200, 200), {left, right}, {10, 10});
    // Pushed into the first screen, not the second.
    EXPECT_EQ(revealedWindowOrigin(input), (Point{800, 100}));
}

TEST(RevealPetWindow, IntersectionAreaCountsOnlyOverlap) {
    EXPECT_DOUBLE_EQ(intersectionArea(rect(0, 0, 10, 10), rect(5, 5, 10, 10)), 25);
    // Rectangles that merely share an edge overlap by zero width.
    EXPECT_DOUBLE_EQ(intersectionArea(rect(0, 0, 10, 10), rect(10, 0, 10, 10)), 0);
    EXPECT_DOUBLE_EQ(intersectionArea(rect(0, 0, 10, 10), rect(0, 0, 0, 10)), 0);
}

} // namespace
} // namespace velvo
