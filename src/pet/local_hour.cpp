/*
 * Converts through localtime_r and returns 0 to 23, or 12 when the conversion fails.
 */
#include "pet/local_hour.h"

#include <ctime>

namespace velvo {

int localHour(std::chrono::system_clock::time_point date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm parts{};
    if (!localtime_r(&seconds, &parts)) {
        return 12;
    }
    return parts.tm_hour;
}

} // namespace velvo
