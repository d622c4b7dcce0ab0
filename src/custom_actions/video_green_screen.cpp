/*
 * Decides from the border of a frame whether a movie has a green background: each border sample is
 * classed by colour and alpha, and the share of background samples is held against a threshold.
 */
#include "custom_actions/video_green_screen.h"

#include <algorithm>
#include <cmath>

namespace velvo {

bool isGreenScreenBackground(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                             std::uint8_t alpha) {
    // Premultiplied channels are at most alpha, so such a pixel could never reach the green
    // minimum below.
    if (alpha <= 15) {
        return true;
    }
    const int r = red, g = green, b = blue;
    return g >= 81 && g > r + 28 && g > b + 24;
}

int greenScreenBackgroundSamples(const RgbaBuffer& frame) {
    if (frame.isEmpty()) {
        return 0;
    }
    const int w = frame.width;
    const int h = frame.height;
    auto counts = [&](int x, int y) {
        const std::uint8_t* p = frame.pixel(x, y);
        return isGreenScreenBackground(p[0], p[1], p[2], p[3]) ? 1 : 0;
    };
    int background = 0;
    for (int k = 0; k < kGreenScreenSamplesPerEdge; ++k) {
        // Runs from 0 to 1 inclusive, so each corner is counted on both its edges; at width 100, k
        // = 1 gives column 4.
        const double f = static_cast<double>(k) / (kGreenScreenSamplesPerEdge - 1);
        const int xk = std::min(static_cast<int>(std::floor(f * (w - 1))), w - 1);
        const int yk = std::min(static_cast<int>(std::floor(f * (h - 1))), h - 1);
        background += counts(xk, 0) + counts(xk, h - 1) + counts(0, yk) + counts(w - 1, yk);
    }
    return background;
}

bool shouldKeyGreenScreen(const RgbaBuffer& frame) {
    if (frame.isEmpty()) {
        return false;
    }
    const double share =
        static_cast<double>(greenScreenBackgroundSamples(frame)) / kGreenScreenSampleCount;
    return share >= kGreenScreenKeyShare;
}

} // namespace velvo
