#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velvo {

// What the status line and the progress bar show for one report of an archive download.
struct PetLinkDownloadProgressDisplay {
    // 0 without a usable total, else received / total, at most 1.
    double fraction = 0;
    // "正在下载  <received> / <total or 大小未知>  ·  <speed>/s".
    std::string text;
};

// A byte count as a file size: decimal units, as file managers show sizes.
std::string petLinkFileSizeText(std::int64_t bytes);

PetLinkDownloadProgressDisplay petLinkDownloadProgressDisplay(std::int64_t received,
                                                              std::optional<std::int64_t> total,
                                                              double speed);

} // namespace velvo
