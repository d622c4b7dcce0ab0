#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class QImage;

namespace velvo {

// One frame's pixels as the video pipeline handles them: width × height pixels, rows from the
// top with no gap between them (4 × width bytes per row), each pixel red, green, blue, alpha at
// 8 bits, colour premultiplied by alpha.
struct RgbaBuffer {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;

    // A buffer of the given size with every byte zero (transparent black).
    static RgbaBuffer zeroed(int width, int height);

    bool isEmpty() const { return width <= 0 || height <= 0; }
    std::size_t offset(int x, int y) const {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)) *
               4;
    }
    const std::uint8_t* pixel(int x, int y) const { return bytes.data() + offset(x, y); }
    std::uint8_t* pixel(int x, int y) { return bytes.data() + offset(x, y); }
};

// The image's pixels as a premultiplied RGBA buffer; absent for a null or empty image.
std::optional<RgbaBuffer> rgbaPixels(const QImage& image);

// A QImage over the buffer's own bytes (no copy): valid only while the buffer lives unchanged.
QImage imageOverBuffer(const RgbaBuffer& buffer);

// Turns straight (unassociated) alpha into premultiplied colour, in place.
void premultiplyAlpha(RgbaBuffer& buffer);

} // namespace velvo
