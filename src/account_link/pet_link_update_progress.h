#pragma once

#include <cstdint>
#include <string>

namespace velvo {

// What one progress report of a single pet's update shows: the bar's fraction (0 to 1) and the
// status line "正在更新“<name>”… <percent>%".
struct PetLinkUpdateProgressView {
    double fraction = 0;
    std::string status;

    bool operator==(const PetLinkUpdateProgressView&) const = default;
};

// Keeps no state, so reports from several download workers may be shown in any order.
PetLinkUpdateProgressView petLinkUpdateProgressView(const std::string& name, std::int64_t done,
                                                    std::int64_t total);

// "正在更新“<name>”…", shown until the first report (an update that downloads nothing has none).
std::string petLinkUpdateStartText(const std::string& name);

} // namespace velvo
