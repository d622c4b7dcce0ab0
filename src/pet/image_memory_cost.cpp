#include "pet/image_memory_cost.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velvo {

namespace {

// Rounds half away from zero into a 64-bit integer; values that are not finite or do not fit
// count as 0 so that no conversion overflows.
std::int64_t roundedPoints(double value) {
    const double rounded = std::round(value);
    if (!std::isfinite(rounded) || rounded <= 0 || rounded > 3.0e9) {
        return 0;
    }
    return static_cast<std::int64_t>(rounded);
}

} // namespace

std::int64_t estimatedImageMemoryCost(std::int64_t largestPixelProduct, double pointWidth,
                                      double pointHeight) {
    const std::int64_t pointProduct = roundedPoints(pointWidth) * roundedPoints(pointHeight);
    const std::int64_t largest = std::max({largestPixelProduct, pointProduct, std::int64_t{1}});
    if (largest > std::numeric_limits<std::int64_t>::max() / 4) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return 4 * largest;
}

std::int64_t estimatedImageMemoryCost(const QImage& image) {
    if (image.isNull()) {
        return estimatedImageMemoryCost(0, 0, 0);
    }
    const std::int64_t pixels = std::int64_t{image.width()} * image.height();
    const double ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    return estimatedImageMemoryCost(pixels, image.width() / ratio, image.height() / ratio);
}

} // namespace velvo
