#include "pet/gaze_rules.h"

#include <cmath>
#include <gtest/gtest.h>

namespace velvo {
namespace {

TEST(GazeRules, DirectionBySector) {
    struct Case {
        double degrees;
        const char* direction;
    };
    for (const Case& c :
         {Case{0, "e"}, Case{90, "n"}, Case{180, "w"}, Case{-180, "w"}, Case{30, "ne"},
          Case{-10, "e"}, Case{-90, "s"}, Case{-45, "se"}, Case{135, "nw"}, Case{-135, "sw"},
          Case{22.6, "ne"}, Case{-22.6, "se"}, Case{157.6, "w"}, Case{-157.6, "w"}}) {
        const double a = c.degrees * M_PI / 180;
        EXPECT_EQ(gazeDirection(100 * std::cos(a), 100 * std::sin(a)), c.direction) << c.degrees;
    }
    // Just past a boundary the sector farther from east takes over; the diagonals are exact.
    EXPECT_EQ(gazeDirection(1, 1), "ne");
    EXPECT_EQ(gazeDirection(-1, -1), "sw");
    EXPECT_EQ(gazeDirection(0, 0), "e");
}

TEST(GazeRules, DeadZoneFraction) {
    struct Case {
        std::optional<double> given;
        double fraction;
    };
    for (const Case& c : {Case{std::nullopt, 0.09}, Case{0.01, 0.02}, Case{0.9, 0.4},
                          Case{0.2, 0.2}, Case{NAN, 0.09}}) {
        EXPECT_DOUBLE_EQ(gazeDeadZoneFraction(c.given), c.fraction);
    }
}

TEST(GazeRules, RingTakesTheShorterWay) {
    EXPECT_DOUBLE_EQ(gazeRingDelta(7, 0, 8), 1);
    EXPECT_DOUBLE_EQ(gazeRingDelta(0, 7, 8), -1);
    EXPECT_DOUBLE_EQ(gazeRingDelta(1, 5, 8), 4);
    EXPECT_DOUBLE_EQ(gazeRingDelta(2, 3, 8), 1);
}

TEST(GazeRules, SmoothingSteps) {
    // First input jumps.
    auto first = moveGazeFrame(std::nullopt, 3, 8, 1.0 / 60);
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->position, 3);
    EXPECT_EQ(first->renderSource, "gaze-initial");
    // Already there: settle without rendering.
    auto settled = moveGazeFrame(2.995, 3, 8, 1.0 / 60);
    EXPECT_DOUBLE_EQ(settled->position, 3);
    EXPECT_FALSE(settled->renderSource);
    // 60 Hz, far target: 4 % of the distance but at least 0.08 frames.
    auto far = moveGazeFrame(0, 3, 8, 1.0 / 60);
    EXPECT_NEAR(far->position, 0.12, 1e-9);
    EXPECT_EQ(far->renderSource, "gaze");
    auto near = moveGazeFrame(0, 1, 8, 1.0 / 60);
    EXPECT_NEAR(near->position, 0.08, 1e-9);
    // dt = 0.1: six ticks' worth, capped at 4.5 frames (a 60-frame ring to have room).
    auto sixTicks = moveGazeFrame(0, 10, 60, 0.1);
    EXPECT_NEAR(sixTicks->position, 10 * (1 - std::pow(0.96, 6)), 1e-9);
    auto hugeRing = moveGazeFrame(0, 200, 1000, 0.1);
    EXPECT_NEAR(hugeRing->position, 4.5, 1e-9);
    // Wrapping forward from 7 to 0 goes through 7.x.
    auto wrap = moveGazeFrame(7, 0, 8, 1.0 / 60);
    EXPECT_GT(wrap->position, 7);
    auto arrive = moveGazeFrame(7.95, 0, 8, 1.0 / 60);
    EXPECT_DOUBLE_EQ(arrive->position, 0);
    EXPECT_FALSE(moveGazeFrame(0, 1, 0, 1.0 / 60));
}

TEST(GazeRules, FrameIndexRoundsAndClamps) {
    struct Case {
        double position;
        int index;
    };
    for (const Case& c :
         {Case{0, 0}, Case{0.49, 0}, Case{0.5, 1}, Case{6.5, 7}, Case{7.6, 7}, Case{-0.2, 0}}) {
        EXPECT_EQ(gazeFrameIndex(c.position, 8), c.index) << c.position;
    }
}

TEST(GazeRules, AnchorInFittedPicture) {
    // A square picture in a 200 x 100 view is drawn 100 x 100, centred: x from 50.
    auto a = gazeAnchorInImageView(200, 100, 50, 50, 0.5, 0.25);
    ASSERT_TRUE(a);
    EXPECT_DOUBLE_EQ(a->x, 100);
    EXPECT_DOUBLE_EQ(a->y, 75); // a quarter down from the top, y up
    EXPECT_FALSE(gazeAnchorInImageView(200, 100, 0, 50, 0.5, 0.5));
}

} // namespace
} // namespace velvo
