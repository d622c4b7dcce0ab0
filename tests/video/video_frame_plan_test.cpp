/*
 * Checks how a clip's duration and a requested rate become a list of sampling times. The table
 * covers accepted and rejected clips together, and the separate tests look at the whole time
 * series of a long clip and at the rate clamp alone. The cases fix a rate range of 6 to 12, a cap
 * of 12 seconds and a minimum of two frames.
 */
#include "custom_actions/video_frame_plan.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace velvo {
namespace {

using Verdict = VideoFramePlan::Verdict;

struct PlanCase {
    const char* name;
    double duration;
    double requested;
    Verdict verdict;
    double fps;
    int count;
    double lastTime;
};

void PrintTo(const PlanCase& c, std::ostream* os) {
    *os << c.name;
}

class FramePlanTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(FramePlanTable, GivesRateCountAndTimes) {
    const PlanCase& c = GetParam();
    const VideoFramePlan plan = planCustomVideoFrames(c.duration, c.requested);
    EXPECT_EQ(plan.verdict, c.verdict);
    EXPECT_DOUBLE_EQ(plan.fps, c.fps);
    // A rejected plan still reports its clamped rate, checked above, but must carry no times. The
    // count and last time of such a row are not compared.
    if (c.verdict != Verdict::ready) {
        EXPECT_TRUE(plan.times.empty());
        return;
    }
    EXPECT_EQ(plan.frameCount, c.count);
    // This has to stop the test on a mismatch, because front() and back() are undefined on an
    // empty vector.
    ASSERT_EQ(plan.times.size(), static_cast<std::size_t>(c.count));
    EXPECT_DOUBLE_EQ(plan.times.front(), 0.0);
    EXPECT_NEAR(plan.times.back(), c.lastTime, 1e-9);
    for (std::size_t i = 1; i < plan.times.size(); ++i) {
        EXPECT_LT(plan.times[i - 1], plan.times[i]);
        // The small allowance covers floating-point rounding when a time sits right on the limit.
        EXPECT_LE(plan.times[i], plan.clipSeconds - 0.001 + 1e-12);
    }
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Partial frames round up: 0.5 s at 7.5 is 3.75, giving 4, and 0.1 s at 12 is 1.2, giving 2. At
// 0.05 s and 12 the product 0.6 gives a single frame, which is too short. In the clamped case 1/12
// s would be the second time, but the clip allows no more than 1/12 − 0.0005.
INSTANTIATE_TEST_SUITE_P(
    Cases, FramePlanTable,
    ::testing::Values(PlanCase{"longMovieIsCapped", 20, 12, Verdict::ready, 12, 144, 143.0 / 12},
                      PlanCase{"twelveSecondsExactly", 12, 12, Verdict::ready, 12, 144, 143.0 / 12},
                      PlanCase{"fastRequestUsesTwelve", 2, 30, Verdict::ready, 12, 24, 23.0 / 12},
                      PlanCase{"slowRequestUsesSix", 2, 1, Verdict::ready, 6, 12, 11.0 / 6},
                      PlanCase{"nanRequestUsesSix", 1, nan, Verdict::ready, 6, 6, 5.0 / 6},
                      PlanCase{"fractionalRate", 0.5, 7.5, Verdict::ready, 7.5, 4, 3.0 / 7.5},
                      PlanCase{"tenthOfASecondGivesTwo", 0.1, 12, Verdict::ready, 12, 2, 1.0 / 12},
                      // The last time is held one millisecond before the end of the clip.
                      PlanCase{"lastTimeClampedToClip", 1.0 / 12 + 0.0005, 12, Verdict::ready, 12,
                               2, 1.0 / 12 + 0.0005 - 0.001},
                      PlanCase{"twentiethOfASecondIsTooShort", 0.05, 12, Verdict::tooShort, 12, 0,
                               0},
                      PlanCase{"tenthOfASecondAtSixIsTooShort", 0.1, 6, Verdict::tooShort, 6, 0, 0},
                      PlanCase{"zeroDuration", 0, 12, Verdict::unreadableDuration, 12, 0, 0},
                      PlanCase{"negativeDuration", -3, 12, Verdict::unreadableDuration, 12, 0, 0},
                      PlanCase{"infiniteDuration", inf, 12, Verdict::unreadableDuration, 12, 0, 0},
                      PlanCase{"nanDuration", nan, 12, Verdict::unreadableDuration, 12, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FramePlan, LongMovieSamplesEveryTwelfthOfASecond) {
    const VideoFramePlan plan = planCustomVideoFrames(20, 12);
    ASSERT_EQ(plan.times.size(), 144u);
    for (std::size_t i = 0; i < plan.times.size(); ++i) {
        EXPECT_DOUBLE_EQ(plan.times[i], static_cast<double>(i) / 12);
    }
    // The last sample is 143/12 = 11.917 s, well before the one-millisecond margin, so no time in
    // this series is pulled back.
    EXPECT_LT(plan.times.back(), 11.999);
}

TEST(FramePlan, ClampsRequestedRate) {
    EXPECT_DOUBLE_EQ(clampedCustomVideoFPS(30), 12);
    EXPECT_DOUBLE_EQ(clampedCustomVideoFPS(1), 6);
    EXPECT_DOUBLE_EQ(clampedCustomVideoFPS(9.5), 9.5);
    EXPECT_DOUBLE_EQ(clampedCustomVideoFPS(-inf), 6);
    EXPECT_DOUBLE_EQ(clampedCustomVideoFPS(inf), 12);
    // NaN compares false with both limits, so a bare std::clamp would return it unchanged; the
    // expected result is the lower limit.
    EXPECT_DOUBLE_EQ(clampedCustomVideoFPS(nan), 6);
}

} // namespace
} // namespace velvo
