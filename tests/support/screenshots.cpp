/*
 * Judges screenshots by comparing pixels with the plain desktop colour, and provides the folder
 * where screenshots are kept. A pixel counts as desktop only when all three channels are close
 * enough.
 */
#include "support/screenshots.h"

#include "support/x_session.h"

#include <cstdlib>

namespace velvo::testing {

bool isPlainDesktop(const QImage& image, int x, int y) {
    const QColor pixel = image.pixelColor(x, y);
    return std::abs(pixel.red() - plainDesktopColor.red()) <= 2 &&
           std::abs(pixel.green() - plainDesktopColor.green()) <= 2 &&
           std::abs(pixel.blue() - plainDesktopColor.blue()) <= 2;
}

int pixelsOtherThanDesktop(const QImage& image, const QRect& area) {
    int count = 0;
    // QRect's bottom and right are the last row and column inside it, hence <= in both loops.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += !isPlainDesktop(image, x, y);
        }
    }
    return count;
}

std::filesystem::path artifactPath(const std::string& name) {
    const auto folder = buildDirectory() / "test-artifacts";
    std::filesystem::create_directories(folder);
    return folder / name;
}

} // namespace velvo::testing
