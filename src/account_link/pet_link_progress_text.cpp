/*
 * Formats one progress report of a download as a bar fraction and a status line. Received
 * 1,500,000 of 3,000,000 bytes gives 0.5 and "1.5 MB / 3.0 MB".
 */
#include "account_link/pet_link_progress_text.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace velvo {

std::string petLinkFileSizeText(std::int64_t bytes) {
    // The C locale keeps the digits and unit names the same whatever the user's language.
    return QLocale::c()
        .formattedDataSize(std::max<std::int64_t>(0, bytes), 1, QLocale::DataSizeSIFormat)
        .toStdString();
}

PetLinkDownloadProgressDisplay petLinkDownloadProgressDisplay(std::int64_t received,
                                                              std::optional<std::int64_t> total,
                                                              double speed) {
    PetLinkDownloadProgressDisplay display;
    // A missing or zero total leaves the fraction at 0 and avoids dividing by zero.
    if (total && *total >= 1) {
        display.fraction = std::min(1.0, static_cast<double>(std::max<std::int64_t>(0, received)) /
                                             static_cast<double>(*total));
    }
    // Converting NaN or infinity to an integer below would be undefined, so such a speed counts as
    // 0.
    const double usableSpeed = std::isfinite(speed) ? std::max(0.0, speed) : 0.0;
    // Only an absent total reads as unknown; 0 is printed as a size.
    const std::string totalText = total ? petLinkFileSizeText(*total) : std::string("大小未知");
    display.text = "正在下载  " + petLinkFileSizeText(received) + " / " + totalText + "  ·  " +
                   petLinkFileSizeText(static_cast<std::int64_t>(usableSpeed)) + "/s";
    return display;
}

} // namespace velvo
