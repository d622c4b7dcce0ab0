#pragma once

// The hour of a date in the user's calendar (local time), which decides day and night for the
// pet's behaviour.

#include <chrono>

namespace velvo {

int localHour(std::chrono::system_clock::time_point date);

} // namespace velvo
