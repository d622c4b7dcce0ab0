#include "custom_actions/video_orientation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velvo {

namespace {

// -1, 0 or 1 for an entry that is (nearly) that multiple of the unit; 2 for anything else.
int unitSign(std::int32_t entry) {
    constexpr std::int64_t unit = 1 << 16;
    const std::int64_t value = entry;
    if (std::llabs(value) < unit / 16) {
        return 0;
    }
    if (std::llabs(std::llabs(value) - unit) < unit / 16) {
        return value > 0 ? 1 : -1;
    }
    return 2;
}

} // namespace

DisplayTransform displayTransformFromMatrix(const std::array<std::int32_t, 9>& matrix) {
    const DisplayTransform t{unitSign(matrix[0]), unitSign(matrix[1]), unitSign(matrix[3]),
                             unitSign(matrix[4])};
    const bool straight = t.a != 0 && t.a != 2 && t.d != 0 && t.d != 2 && t.b == 0 && t.c == 0;
    const bool turned = t.a == 0 && t.d == 0 && t.b != 0 && t.b != 2 && t.c != 0 && t.c != 2;
    if (!straight && !turned) {
        return {};
    }
    return t;
}

RgbaBuffer applyDisplayTransform(const RgbaBuffer& frame, const DisplayTransform& t) {
    if (t.isIdentity() || frame.isEmpty()) {
        return frame;
    }
    const int outWidth = t.swapsAxes() ? frame.height : frame.width;
    const int outHeight = t.swapsAxes() ? frame.width : frame.height;
    RgbaBuffer out = RgbaBuffer::zeroed(outWidth, outHeight);
    // Each source pixel (x, y) goes to (a·x + c·y, b·x + d·y), shifted so that the result starts
    // at 0 on both axes; pixel centres make the shift exact for negative entries.
    const int shiftX = (t.a < 0 || t.c < 0) ? outWidth - 1 : 0;
    const int shiftY = (t.b < 0 || t.d < 0) ? outHeight - 1 : 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const int ox = t.a * x + t.c * y + shiftX;
            const int oy = t.b * x + t.d * y + shiftY;
            const std::uint8_t* src = frame.pixel(x, y);
            std::uint8_t* dst = out.pixel(ox, oy);
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = src[3];
        }
    }
    return out;
}

FrameSize sizeWithinMaximum(double width, double height, int maximumSide) {
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height) ||
        maximumSide <= 0) {
        return {};
    }
    const double scale = std::min({1.0, maximumSide / width, maximumSide / height});
    const auto side = [&](double v) {
        return std::clamp(static_cast<int>(std::lround(v * scale)), 1, maximumSide);
    };
    return {side(width), side(height)};
}

} // namespace velvo
