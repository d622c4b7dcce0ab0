/*
 * Keeps the next tick of a fixed-rate schedule: waitFrom gives the time left and advance moves on.
 */
#include "platform/refresh_grid.h"

#include <algorithm>

namespace velvo::platform {

RefreshGrid::RefreshGrid(double refreshRateHz, Clock::time_point now)
    : period_(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(1.0 / refreshRateHz))),
      next_(now + period_) {}

// Rounds up so a wait does not end before the tick: 16.2 ms left gives 17, a past tick 0.
std::chrono::milliseconds RefreshGrid::waitFrom(Clock::time_point now) const {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(next_ - now));
}

void RefreshGrid::advance(Clock::time_point now) {
    next_ += period_;
    // Missed ticks are dropped: with period 16, next 100 and now 130, 116 has passed, so the next
    // is 146.
    if (next_ <= now) {
        next_ = now + period_;
    }
}

} // namespace velvo::platform
