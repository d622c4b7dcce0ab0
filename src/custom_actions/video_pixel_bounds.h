#pragma once

#include "custom_actions/video_rgba_buffer.h"

#include <cstdint>
#include <optional>

namespace velvo {

// Inclusive pixel bounds inside one image; origin at the top-left pixel, rows counted from the
// top.
struct PixelBounds {
    std::int64_t minX = 0;
    std::int64_t minY = 0;
    std::int64_t maxX = 0;
    std::int64_t maxY = 0;

    std::int64_t width() const { return maxX - minX + 1; }
    std::int64_t height() const { return maxY - minY + 1; }
    bool operator==(const PixelBounds&) const = default;
};

// A pixel counts as visible from alpha 13 on.
inline constexpr std::uint8_t kVisibleAlphaThreshold = 12;

// The bounds of the pixels whose alpha is above 12; absent when there is none.
std::optional<PixelBounds> visiblePixelBounds(const RgbaBuffer& image);

// The bounds of the pixels whose alpha is above the given value; absent when there is none.
std::optional<PixelBounds> pixelBoundsAbove(const RgbaBuffer& image, std::uint8_t alpha);

// The smallest bounds holding both.
PixelBounds unionBounds(const PixelBounds& a, const PixelBounds& b);

} // namespace velvo
