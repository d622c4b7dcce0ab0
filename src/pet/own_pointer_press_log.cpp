#include "pet/own_pointer_press_log.h"

#include <cmath>

namespace velvo {

void OwnPointerPressLog::noteOwnPress(double uptime) {
    presses_.push_back(uptime);
    // Only presses near the latest can still be matched.
    while (presses_.size() > 1 && uptime - presses_.front() > 4 * echoTolerance) {
        presses_.pop_front();
    }
}

bool OwnPointerPressLog::isEchoOfOwnPress(double uptime) const {
    for (double press : presses_) {
        if (std::abs(press - uptime) <= echoTolerance) {
            return true;
        }
    }
    return false;
}

} // namespace velvo
