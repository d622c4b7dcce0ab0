#pragma once

// A press on the pet's own window reaches the pet twice on this platform: once as the
// window's event and once more through the desktop-wide pointer monitor, which sees every
// press. This log of the window's own presses lets the desktop-wide path recognise and drop
// the echo, whichever of the two arrives first.

#include <deque>

namespace velvo {

class OwnPointerPressLog {
public:
    // Two reports of the same press lie closer together than this (seconds of uptime).
    static constexpr double echoTolerance = 0.5;
    // How long the desktop-wide path waits before deciding, so that the window's own event,
    // which may come later, is seen first.
    static constexpr double settleDelay = 0.15;

    // The window received a press at this uptime.
    void noteOwnPress(double uptime);
    // Whether a press the desktop reported at `uptime` is one the window received itself.
    bool isEchoOfOwnPress(double uptime) const;

private:
    std::deque<double> presses_;
};

} // namespace velvo
