/*
 * Finds the box around the pixels whose alpha passes a threshold in one scan of the image, and
 * merges such boxes. A scan without a hit gives no box instead of an empty one, so unionBounds has
 * no empty case to handle.
 */
#include "custom_actions/video_pixel_bounds.h"

#include <algorithm>

namespace velvo {

std::optional<PixelBounds> visiblePixelBounds(const RgbaBuffer& image) {
    return pixelBoundsAbove(image, kVisibleAlphaThreshold);
}

std::optional<PixelBounds> pixelBoundsAbove(const RgbaBuffer& image, std::uint8_t alpha) {
    if (image.isEmpty()) {
        return std::nullopt;
    }
    // These start values make the first hit replace all four; without a hit maxX stays below minX,
    // which the final check turns into absent.
    std::int64_t minX = image.width, minY = image.height, maxX = -1, maxY = -1;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixel(0, y);
        int first = -1;
        int last = -1;
        for (int x = 0; x < image.width; ++x) {
            if (row[x * 4 + 3] > alpha) {
                if (first < 0) {
                    first = x;
                }
                last = x;
            }
        }
        if (first >= 0) {
            minX = std::min<std::int64_t>(minX, first);
            maxX = std::max<std::int64_t>(maxX, last);
            minY = std::min<std::int64_t>(minY, y);
            // Rows are scanned downwards, so the latest row with a hit is the lowest.
            maxY = y;
        }
    }
    if (maxX < minX || maxY < minY) {
        return std::nullopt;
    }
    return PixelBounds{.minX = minX, .minY = minY, .maxX = maxX, .maxY = maxY};
}

PixelBounds unionBounds(const PixelBounds& a, const PixelBounds& b) {
    return {.minX = std::min(a.minX, b.minX),
            .minY = std::min(a.minY, b.minY),
            .maxX = std::max(a.maxX, b.maxX),
            .maxY = std::max(a.maxY, b.maxY)};
}

} // namespace velvo
