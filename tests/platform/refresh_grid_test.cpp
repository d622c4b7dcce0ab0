#include "platform/refresh_grid.h"

#include "support/row_names.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velvo::platform {
namespace {

using namespace std::chrono_literals;
using Clock = RefreshGrid::Clock;

const Clock::time_point start{1h};

// A timer that fires exactly when asked: the grid's waits from `start` on.
std::vector<std::chrono::milliseconds> waits(double rate, int count) {
    RefreshGrid grid(rate, start);
    std::vector<std::chrono::milliseconds> result;
    auto now = start;
    for (int i = 0; i < count; ++i) {
        const auto wait = grid.waitFrom(now);
        result.push_back(wait);
        now += wait;
        grid.advance(now);
    }
    return result;
}

TEST(RefreshGrid, SixtyHertzAlternatesWholeMilliseconds) {
    EXPECT_EQ(waits(60, 6),
              (std::vector<std::chrono::milliseconds>{17ms, 17ms, 16ms, 17ms, 17ms, 16ms}));
}

struct RateRow {
    std::string label;
    double rate;
    int seconds;
};

class RefreshGridRate : public ::testing::TestWithParam<RateRow> {};

// Over whole seconds the waits add up to the rate's refreshes to within the rounding of the last
// one, and each wait is one of the two whole milliseconds around the period.
TEST_P(RefreshGridRate, WaitsAverageToThePeriod) {
    const RateRow& row = GetParam();
    const int refreshes = static_cast<int>(row.rate * row.seconds);
    const auto all = waits(row.rate, refreshes);
    Clock::duration total{};
    const auto period = std::chrono::duration<double, std::milli>(1000.0 / row.rate);
    for (const auto wait : all) {
        total += wait;
        EXPECT_GE(wait.count(), std::floor(period.count()));
        EXPECT_LE(wait.count(), std::ceil(period.count()));
    }
    EXPECT_GE(total, std::chrono::seconds(row.seconds));
    EXPECT_LT(total, std::chrono::seconds(row.seconds) + 1ms);
}

INSTANTIATE_TEST_SUITE_P(Rates, RefreshGridRate,
                         ::testing::Values(RateRow{"60 Hz", 60, 3}, RateRow{"144 Hz", 144, 2},
                                           RateRow{"75 Hz", 75, 2}, RateRow{"1000 Hz", 1000, 1},
                                           RateRow{"half a hertz", 0.5, 4}),
                         testing::RowNamedBy<&RateRow::label>());

TEST(RefreshGrid, ARefreshServedLateWithinAPeriodKeepsTheGrid) {
    RefreshGrid grid(100, start); // refreshes at 10, 20, 30 ms
    grid.advance(start + 14ms);   // the first one, 4 ms late
    EXPECT_EQ(grid.nextRefresh(), start + 20ms);
    EXPECT_EQ(grid.waitFrom(start + 14ms), 6ms);
}

TEST(RefreshGrid, AStallRestartsTheGridInsteadOfCatchingUp) {
    RefreshGrid grid(100, start);
    // The first refresh is served 200 ms late: twenty grid points are behind.
    grid.advance(start + 210ms);
    EXPECT_EQ(grid.nextRefresh(), start + 220ms);
    EXPECT_EQ(grid.waitFrom(start + 210ms), 10ms);
    // From there the new grid holds.
    grid.advance(start + 220ms);
    EXPECT_EQ(grid.nextRefresh(), start + 230ms);
}

TEST(RefreshGrid, WaitsRoundUpAndNeverGoBelowZero) {
    RefreshGrid grid(60, start); // first refresh at 16.67 ms
    EXPECT_EQ(grid.waitFrom(start), 17ms);
    EXPECT_EQ(grid.waitFrom(start + 16ms), 1ms);
    EXPECT_EQ(grid.waitFrom(start + 17ms), 0ms); // due: fire at once
    EXPECT_EQ(grid.waitFrom(start + 1s), 0ms);
}

} // namespace
} // namespace velvo::platform
