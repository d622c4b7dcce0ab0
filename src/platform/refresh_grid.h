// The pace of a refresh timer that can only wait whole milliseconds: the refreshes keep to a
// steady grid of 1/rate, the waits alternating between the two neighbouring whole numbers so
// that they average to the period (17, 17, 16 ms for 60 Hz). A refresh served more than a
// period late (a slow callback, a stalled event loop) restarts the grid from that moment: the
// refreshes missed meanwhile are skipped, never caught up in a burst.
#pragma once

#include <chrono>

namespace velvo::platform {

class RefreshGrid {
public:
    using Clock = std::chrono::steady_clock;

    // The first refresh is one period after `now`. `refreshRateHz` must be a finite number above
    // zero; the timers that use the grid check their own bounds.
    RefreshGrid(double refreshRateHz, Clock::time_point now);

    // The wait from `now` to the next refresh, rounded up to whole milliseconds so that a timer
    // never fires before the refresh is due; zero when it is already due.
    std::chrono::milliseconds waitFrom(Clock::time_point now) const;

    // A refresh was served at `now`: moves to the next point of the grid, or, when that point is
    // already past, restarts the grid one period after `now`.
    void advance(Clock::time_point now);

    Clock::time_point nextRefresh() const { return next_; }
    Clock::duration period() const { return period_; }

private:
    Clock::duration period_;
    Clock::time_point next_;
};

} // namespace velvo::platform
