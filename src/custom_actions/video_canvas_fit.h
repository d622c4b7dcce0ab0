#pragma once

#include "custom_actions/video_pixel_bounds.h"

#include <QImage>
#include <optional>

namespace velvo {

// Every frame of a custom action is a 256 × 277 image; the character is fitted into it with a
// 6-pixel margin at the bottom and at the limiting sides.
inline constexpr int kActionFrameWidth = 256;
inline constexpr int kActionFrameHeight = 277;
inline constexpr double kActionFrameMargin = 6;
inline constexpr double kActionFrameFitWidth = 244;
inline constexpr double kActionFrameFitHeight = 265;

// Where a crop of the given size lands on the canvas, in the canvas's drawing coordinates whose
// origin is the bottom-left corner: centred horizontally, its bottom edge 6 pixels above the
// canvas's bottom, scaled (up or down) to fit 244 × 265.
struct CanvasPlacement {
    double scale = 0;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // The placement's top edge measured from the canvas's top, as raster images count rows.
    double topFromCanvasTop() const { return kActionFrameHeight - y - height; }
};

CanvasPlacement fitIntoActionCanvas(double cropWidth, double cropHeight);

// A crop rectangle in pixels (origin top-left) as the union of visible bounds gives it.
struct PixelRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const PixelRect&) const = default;
};

PixelRect cropRectOf(const PixelBounds& bounds);

// The part of the rectangle inside an image of the given size; absent when nothing is left.
std::optional<PixelRect> intersectWithImage(const PixelRect& rect, int imageWidth, int imageHeight);

// The image cropped to the rectangle and fitted into a transparent 256 × 277 canvas; absent
// when the crop holds no pixel of the image.
std::optional<QImage> normalizedFrame(const QImage& image, const PixelRect& crop);

} // namespace velvo
