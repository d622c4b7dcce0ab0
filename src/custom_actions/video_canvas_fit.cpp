/*
 * Turns a cropped piece of a video frame into a canvas of fixed size. normalizedFrame drives the
 * rest: it clips the crop to the image, copies that part, asks fitIntoActionCanvas for scale and
 * position, then scales and paints. Placement is computed from the bottom-left corner and turned
 * into a top row only when painting.
 */
#include "custom_actions/video_canvas_fit.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace velvo {

CanvasPlacement fitIntoActionCanvas(double cropWidth, double cropHeight) {
    CanvasPlacement placement;
    // Written as a negation so that NaN is caught too. The placement returned then is all zeros,
    // scale included.
    if (!(cropWidth > 0) || !(cropHeight > 0)) {
        return placement;
    }
    // The tighter side decides. A 100 × 200 crop gives min(2.44, 1.325) = 1.325, so it becomes
    // 132.5 × 265 at x = 61.75.
    placement.scale =
        std::min(kActionFrameFitWidth / cropWidth, kActionFrameFitHeight / cropHeight);
    placement.width = cropWidth * placement.scale;
    placement.height = cropHeight * placement.scale;
    placement.x = (kActionFrameWidth - placement.width) * 0.5;
    placement.y = kActionFrameMargin;
    return placement;
}

PixelRect cropRectOf(const PixelBounds& bounds) {
    return {bounds.minX, bounds.minY, bounds.width(), bounds.height()};
}

std::optional<PixelRect> intersectWithImage(const PixelRect& rect, int imageWidth,
                                            int imageHeight) {
    // Works on edges, with right and bottom exclusive: x = -10 and width 50 in an image 100 wide
    // leave 0 to 40. A rectangle that only touches the image leaves nothing.
    const std::int64_t left = std::max<std::int64_t>(rect.x, 0);
    const std::int64_t top = std::max<std::int64_t>(rect.y, 0);
    const std::int64_t right = std::min<std::int64_t>(rect.x + rect.width, imageWidth);
    const std::int64_t bottom = std::min<std::int64_t>(rect.y + rect.height, imageHeight);
    if (right <= left || bottom <= top) {
        return std::nullopt;
    }
    return PixelRect{left, top, right - left, bottom - top};
}

std::optional<QImage> normalizedFrame(const QImage& image, const PixelRect& crop) {
    if (image.isNull()) {
        return std::nullopt;
    }
    const auto inside = intersectWithImage(crop, image.width(), image.height());
    if (!inside) {
        return std::nullopt;
    }
    // Clipping had to come first: QImage::copy pads whatever lies outside the image with blank
    // pixels, which would count towards the size being fitted. It also makes the casts to int fit.
    const QImage cropped =
        image
            .copy(static_cast<int>(inside->x), static_cast<int>(inside->y),
                  static_cast<int>(inside->width), static_cast<int>(inside->height))
            .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (cropped.isNull()) {
        return std::nullopt;
    }
    QImage canvas(kActionFrameWidth, kActionFrameHeight, QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull()) {
        return std::nullopt;
    }
    // A new QImage has undefined contents, so the margins must be cleared.
    canvas.fill(Qt::transparent);

    const CanvasPlacement placement = fitIntoActionCanvas(static_cast<double>(cropped.width()),
                                                          static_cast<double>(cropped.height()));
    // A very thin crop may round to zero, and scaling to zero gives a null image: 1 × 1000 has a
    // fitted width of 0.265, which is raised to 1.
    const int width = std::max(1, static_cast<int>(std::lround(placement.width)));
    const int height = std::max(1, static_cast<int>(std::lround(placement.height)));
    // Area-averaged scaling first keeps large reductions free of aliasing; the painter then only
    // places the result on whole pixels.
    const QImage scaled =
        cropped.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull()) {
        return std::nullopt;
    }
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPoint(static_cast<int>(std::lround(placement.x)),
                             static_cast<int>(std::lround(placement.topFromCanvasTop()))),
                      scaled);
    // Painting ends before the canvas is handed over, as an active painter still refers to it.
    painter.end();
    return canvas;
}

} // namespace velvo
