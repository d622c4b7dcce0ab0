/*
 * Converts between QImage and the gapless premultiplied RGBA buffer. rgbaPixels copies the pixels
 * out, while imageOverBuffer only borrows them. premultiplyAlpha is for buffers that still hold
 * straight alpha and must run once per buffer, as a second run would darken translucent pixels
 * again.
 */
#include "custom_actions/video_rgba_buffer.h"

#include <QImage>
#include <cstring>

namespace velvo {

RgbaBuffer RgbaBuffer::zeroed(int width, int height) {
    RgbaBuffer buffer;
    if (width > 0 && height > 0) {
        buffer.width = width;
        buffer.height = height;
        buffer.bytes.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4,
                            0);
    }
    return buffer;
}

std::optional<RgbaBuffer> rgbaPixels(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        return std::nullopt;
    }
    const QImage converted = image.format() == QImage::Format_RGBA8888_Premultiplied
                                 ? image
                                 : image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (converted.isNull()) {
        return std::nullopt;
    }
    RgbaBuffer buffer = RgbaBuffer::zeroed(converted.width(), converted.height());
    const std::size_t rowBytes = static_cast<std::size_t>(buffer.width) * 4;
    for (int y = 0; y < buffer.height; ++y) {
        // Copied by row because a QImage's rows may be further apart than the buffer's.
        std::memcpy(buffer.pixel(0, y), converted.constScanLine(y), rowBytes);
    }
    return buffer;
}

QImage imageOverBuffer(const RgbaBuffer& buffer) {
    if (buffer.isEmpty()) {
        return {};
    }
    // The const data pointer selects QImage's read-only constructor, so changing the image
    // detaches it and leaves the buffer untouched.
    return QImage(buffer.bytes.data(), buffer.width, buffer.height, buffer.width * 4,
                  QImage::Format_RGBA8888_Premultiplied);
}

void premultiplyAlpha(RgbaBuffer& buffer) {
    for (std::size_t i = 0; i + 3 < buffer.bytes.size(); i += 4) {
        const unsigned alpha = buffer.bytes[i + 3];
        if (alpha == 255) {
            continue;
        }
        for (std::size_t c = 0; c < 3; ++c) {
            // Adding 127 rounds to nearest: colour 200 at alpha 128 gives (25600 + 127) / 255 =
            // 100.
            buffer.bytes[i + c] =
                static_cast<std::uint8_t>((buffer.bytes[i + c] * alpha + 127) / 255);
        }
    }
}

} // namespace velvo
