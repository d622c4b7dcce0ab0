/*
 * Checks the arithmetic behind the pet's window and the pet's place in it: window frames on
 * entering and leaving a scene, zooming, and dragging the pet within a scene. The functions are
 * called with plain numbers and no window is opened. Window tests share one visible area and
 * compare through expectRect(). An empty optional as a result means that nothing is to change.
 */
#include "pet/scene_geometry.h"

#include <gtest/gtest.h>

namespace velvo {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;

Rect rect(double x, double y, double w, double h) {
    return {{x, y}, {w, h}};
}

// Compares with a tolerance, since widths such as 255 × 1600 / 900 have no exact binary value. The
// name tells which table row failed.
void expectRect(const Rect& actual, const Rect& expected, const char* name) {
    EXPECT_NEAR(actual.minX(), expected.minX(), 1e-6) << name;
    EXPECT_NEAR(actual.minY(), expected.minY(), 1e-6) << name;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-6) << name;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-6) << name;
}

// The visible area reaches from y 25 to 1080, the limits that the clamping cases below run into.
const Rect screen = rect(0, 25, 1920, 1055);

TEST(SceneGeometry, SceneSwitchFrames) {
    // An absent picture means leaving the scene; an absent visible area means that no clamping
    // takes place.
    struct Case {
        const char* name;
        Rect frame;
        std::optional<Size> picture;
        double petHeight;
        std::optional<Rect> visible;
        Rect expected;
    };
    // About 453.33: the window keeps its height of 255 and takes the picture's proportions.
    const double wide = 255.0 * 1600 / 900;
    // The horizontal centre and the bottom edge stay put. Leaving a scene with a pet 140 high
    // gives a side of 150, so x becomes 1000 + (453 - 150) / 2 = 1151.5. A pet height of 1 counts
    // as no size and the window's height of 255 is used instead.
    const std::vector<Case> cases = {
        {"1600 × 900 picture widens a 255-point window around its centre",
         rect(1000, 100, 255, 255), Size{1600, 900}, 245, screen,
         rect(1000 - (wide - 255) / 2, 100, wide, 255)},
        {"a picture without height takes 4:3", rect(1000, 100, 255, 255), Size{100, 0}, 245, screen,
         rect(1000 - 42.5, 100, 340, 255)},
        {"leaving a scene: square, 10 points larger than the pet", rect(1000, 100, 453, 255),
         std::nullopt, 140, screen, rect(1000 + (453 - 150) / 2.0, 100, 150, 150)},
        {"leaving with a pet of no size: the window's height", rect(1000, 100, 453, 255),
         std::nullopt, 1, screen, rect(1000 + (453 - 255) / 2.0, 100, 255, 255)},
        {"no visible frame: nothing clamps", rect(-100, -50, 255, 255), Size{1600, 900}, 245,
         std::nullopt, rect(-100 - (wide - 255) / 2, -50, wide, 255)},
    };
    for (const Case& c : cases) {
        expectRect(sceneSwitchWindowFrame(c.frame, c.picture, c.petHeight, c.visible), c.expected,
                   c.name);
    }
}

TEST(SceneGeometry, SceneWindowStaysOnTheScreenAndNeverVanishes) {
    // A panorama ten times as wide as high would make a 2550-point window on a 1920 screen:
    // it shrinks in proportion and is moved inside.
    const Rect panorama =
        sceneSwitchWindowFrame(rect(1500, 100, 255, 255), Size{1000, 100}, 245, screen);
    // 2550 × 255 is scaled by 1920 / 2550, which gives a height of 192. At the full screen width,
    // 0 is the one x that fits.
    EXPECT_NEAR(panorama.width(), 1920, 1e-6);
    EXPECT_NEAR(panorama.height(), 192, 1e-6);
    EXPECT_NEAR(panorama.minX(), 0, 1e-6);
    EXPECT_GE(panorama.minY(), screen.minY());

    // A window near the right edge entering a wide scene is kept inside.
    const Rect nearEdge =
        sceneSwitchWindowFrame(rect(1700, 100, 200, 200), Size{1600, 900}, 190, screen);
    // The window becomes 355.56 wide around x 1800 and would end at 1977.78, beyond the edge at
    // 1920.
    EXPECT_LE(nearEdge.maxX(), screen.maxX() + 1e-6);

    // A picture of no width or a window of no height never gives an empty window.
    for (const Rect& r : {sceneSwitchWindowFrame(rect(10, 30, 255, 255), Size{0, 900}, 245, screen),
                          sceneSwitchWindowFrame(rect(10, 30, 0, 0), Size{1600, 900}, 0, screen),
                          sceneSwitchWindowFrame(rect(10, 30, 0, 0), std::nullopt, 0, screen)}) {
        EXPECT_GE(r.width(), minimumPetWindowSide);
        EXPECT_GE(r.height(), minimumPetWindowSide);
    }
}

TEST(SceneGeometry, EnteringASceneKeepsThePetsApparentSize) {
    // The scale is the pet's height divided by the window's height, so the pet looks as large as
    // before. The two flags come first: already in a scene, and zoomed by the user.
    EXPECT_NEAR(*enteringScenePetScale(false, false, 255, 245), 245.0 / 255, 1e-9);
    EXPECT_DOUBLE_EQ(*enteringScenePetScale(false, false, 100, 200), 1.3);
    EXPECT_DOUBLE_EQ(*enteringScenePetScale(false, false, 1000, 10), 0.15);
    EXPECT_EQ(enteringScenePetScale(true, false, 255, 245), std::nullopt); // already in one
    EXPECT_EQ(enteringScenePetScale(false, true, 255, 245), std::nullopt); // user zoomed
    // A window height of zero allows no ratio, so there is no scale rather than a division by
    // zero.
    EXPECT_EQ(enteringScenePetScale(false, false, 0, 245), std::nullopt);  // no size
    EXPECT_EQ(enteringScenePetScale(false, false, 255, 0), std::nullopt);
}

TEST(SceneGeometry, DisplayScaleChanges) {
    struct Case {
        const char* name;
        double requested;
        double current;
        Rect frame;
        std::optional<Rect> visible;
        std::optional<double> scale; // absent: no change
        Rect expected;
    };
    const Rect frame = rect(1000, 100, 255, 255);
    // A wheel delta is a relative step on the current scale: 0.85 × 1.016 = 0.8636 here and 0.85 ×
    // 1.02 = 0.867 below.
    const double precise = (1 + wheelScaleDelta(10, true)) * 0.85;
    const double plain = (1 + wheelScaleDelta(1, false)) * 0.85;
    // The request is limited to 0.4 to 1.6 first, and the frame then grows by new / current scale
    // around its bottom centre. Asking for 3 at 1.2 gives 1.6 / 1.2, so 300 becomes 400. Near the
    // corner, 100 doubles to 200 and would reach x 1950 and y 1100, so it is moved back to 1720,
    // 880.
    const std::vector<Case> cases = {
        {"precise delta 10 grows by 1.6 %", precise, 0.85, frame, screen, precise,
         rect(1127.5 - 255 * 1.016 / 2, 100, 255 * 1.016, 255 * 1.016)},
        {"plain delta 1 grows by 2 %", plain, 0.85, frame, screen, plain,
         rect(1127.5 - 255 * 1.02 / 2, 100, 255 * 1.02, 255 * 1.02)},
        {"never above 1.6", 3, 1.2, rect(100, 100, 300, 300), screen, 1.6,
         rect(250 - 200, 100, 400, 400)},
        {"never below 0.4", 0.1, 0.8, rect(100, 100, 300, 300), screen, 0.4,
         rect(250 - 75, 100, 150, 150)},
        {"0.001 or less does nothing", 0.8505, 0.85, frame, screen, std::nullopt, frame},
        {"stays inside the visible area", 1.6, 0.8, rect(1800, 900, 100, 100), screen, 1.6,
         rect(1920 - 200, 1080 - 200, 200, 200)},
        {"without a screen the frame is the area", 1.0, 0.5, rect(0, 0, 100, 100), std::nullopt,
         1.0, rect(0, 0, 200, 200)},
    };
    for (const Case& c : cases) {
        const auto change = displayScaleChange(c.requested, c.current, c.frame, c.visible);
        // Must stop the test on a mismatch: the lines below dereference the expected scale, which
        // is empty in the row without a change.
        ASSERT_EQ(change.has_value(), c.scale.has_value()) << c.name;
        if (change) {
            EXPECT_NEAR(change->scale, *c.scale, 1e-9) << c.name;
            expectRect(change->frame, c.expected, c.name);
        }
    }
    // With a current scale of zero there is no factor to resize the frame by.
    EXPECT_EQ(displayScaleChange(1.0, 0, frame, screen), std::nullopt);
}

TEST(SceneGeometry, PetFrameInsideTheView) {
    // Outside a scene, scale and offset have no effect: the pet fills the window less 5 points on
    // each side.
    expectRect(scenePetImageFrame({255, 255}, false, 0.55, {0.5, 0.06}), rect(5, 5, 245, 245),
               "no scene");
    // The side is 0.5 × 255 = 127.5. The offset is a fraction of the view that places the pet's
    // bottom centre: x 226.5 less half the side, y 0.1 × 255 = 25.5.
    expectRect(scenePetImageFrame({453, 255}, true, 0.5, {0.5, 0.1}),
               rect(453 * 0.5 - 63.75, 25.5, 127.5, 127.5), "scene");
}

TEST(SceneGeometry, DraggingThePetInASceneStaysInTheView) {
    const Size bounds{400, 200};
    // Pointer movement is turned into fractions of the view: 40 / 400 and 20 / 200 add 0.1 to each
    // coordinate. Larger drags are cut to the range 0 to 1.
    EXPECT_EQ(draggedScenePetOffset({0.5, 0.1}, {100, 100}, {140, 120}, bounds), (Point{0.6, 0.2}));
    EXPECT_EQ(draggedScenePetOffset({0.5, 0.1}, {100, 100}, {-900, -900}, bounds), (Point{0, 0}));
    EXPECT_EQ(draggedScenePetOffset({0.5, 0.1}, {100, 100}, {900, 900}, bounds), (Point{1, 1}));
    // One side of zero is enough to refuse the drag, as its fraction cannot be computed.
    EXPECT_EQ(draggedScenePetOffset({0.5, 0.1}, {0, 0}, {1, 1}, {0, 200}), std::nullopt);
}

TEST(SceneGeometry, ClampsOfTheWheel) {
    // The same limits, 0.15 and 1.3, hold for the scale chosen on entering a scene.
    EXPECT_DOUBLE_EQ(clampScenePetScale(2), 1.3);
    EXPECT_DOUBLE_EQ(clampScenePetScale(0.01), 0.15);
    EXPECT_DOUBLE_EQ(clampSceneOpacity(0.05), 0.15);
    EXPECT_DOUBLE_EQ(clampSceneOpacity(1.5), 1.0);
}

} // namespace
} // namespace velvo
