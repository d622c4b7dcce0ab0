/*
 * Turns a done and total count into a clamped bar fraction and a status line that extends the
 * start text with the percentage.
 */
#include "account_link/pet_link_update_progress.h"

#include <algorithm>
#include <cmath>

namespace velvo {

std::string petLinkUpdateStartText(const std::string& name) {
    return "正在更新“" + name + "”…";
}

PetLinkUpdateProgressView petLinkUpdateProgressView(const std::string& name, std::int64_t done,
                                                    std::int64_t total) {
    // A total below 1 gives 0 and avoids dividing by zero. 5 of 8 gives 0.625 and 63%; done beyond
    // total stays at 100%.
    const double fraction =
        total < 1 ? 0.0
                  : std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
    // std::lround rounds halves away from zero.
    const long percent = std::lround(fraction * 100.0);
    return {.fraction = fraction,
            .status = petLinkUpdateStartText(name) + " " + std::to_string(percent) + "%"};
}

} // namespace velvo
