// The memory an image is charged in the frame caches.
#pragma once

#include <QImage>
#include <cstdint>

namespace velvo {

// 4 bytes times the larger of the largest pixel product and the product of the point sizes
// rounded half away from zero; at least 4.
std::int64_t estimatedImageMemoryCost(std::int64_t largestPixelProduct, double pointWidth,
                                      double pointHeight);
// The same for a decoded image: its pixels, and its points at its device pixel ratio.
std::int64_t estimatedImageMemoryCost(const QImage& image);

} // namespace velvo
