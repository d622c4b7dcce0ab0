/*
 * Builds the region from horizontal runs of pixels with non-zero alpha, scanned row by row, and
 * stretches the latest band of rectangles while rows stay equal. The rectangles therefore come out
 * sorted by top and then left edge, without overlaps and with one height per band, which is the
 * form QRegion::setRects needs.
 */
#include "pet/frame_opaque_area.h"

#include <QRect>
#include <utility>
#include <vector>

namespace velvo {

QRegion frameOpaqueArea(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    if (!image.hasAlphaChannel()) {
        return QRegion(image.rect());
    }
    // Both accepted formats keep a pixel as a 32-bit QRgb, so the cast of the scan line below is
    // valid; other formats with alpha are converted first.
    const QImage argb = image.format() == QImage::Format_ARGB32 ||
                                image.format() == QImage::Format_ARGB32_Premultiplied
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // One rectangle per run of visible pixels in a row; a row whose runs equal the previous
    // row's makes that band taller instead.
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> previousRuns;
    std::vector<std::pair<int, int>> runs;
    // Index of the first rectangle of the current band; those from here to the end grow together.
    std::size_t bandStart = 0;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        runs.clear();
        int x = 0;
        while (x < argb.width()) {
            while (x < argb.width() && qAlpha(row[x]) == 0) {
                ++x;
            }
            const int start = x;
            while (x < argb.width() && qAlpha(row[x]) != 0) {
                ++x;
            }
            if (x > start) {
                runs.emplace_back(start, x - start);
            }
        }
        // If rows 4 and 5 both have the run (2, 3), row 4 adds a 3x1 rectangle and row 5 makes it
        // 3x2. An empty row leaves previousRuns empty, so equal rows on both sides of a gap stay
        // separate bands.
        if (!runs.empty() && runs == previousRuns) {
            for (std::size_t i = bandStart; i < rects.size(); ++i) {
                rects[i].setHeight(rects[i].height() + 1);
            }
            continue;
        }
        bandStart = rects.size();
        for (const auto& [start, width] : runs) {
            rects.emplace_back(start, y, width, 1);
        }
        previousRuns.swap(runs);
    }
    QRegion area;
    area.setRects(rects.data(), static_cast<int>(rects.size()));
    return area;
}

} // namespace velvo
