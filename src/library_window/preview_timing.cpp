/*
 * Computes how an action's frames are thinned at load, and how far and how often playback
 * advances.
 */
#include "library_window/preview_timing.h"

#include <algorithm>
#include <cmath>

namespace velvo {

PreviewLoadPlan previewLoadPlan(double manifestFPS) {
    const double source = std::isfinite(manifestFPS) && manifestFPS >= 1 ? manifestFPS : 1.0;
    const double target = std::min(source, maximumPreviewFramesPerSecond);
    // The ratio is at most a manifest's rate over 1; clamp before converting all the same.
    const double ratio = std::min(std::ceil(source / target), 1e9);
    // At 30 fps, 30 / 12 = 2.5 rounds up to stride 3 and the kept frames run at 10 fps; rounding
    // down would exceed the maximum.
    const auto stride = static_cast<std::size_t>(std::max(1.0, ratio));
    return {.stride = stride, .fps = std::max(source / static_cast<double>(stride), 1.0)};
}

PreviewPlayPlan previewPlayPlan(double fps) {
    const double effective =
        std::isfinite(fps) && fps >= 1 ? std::min(fps, maximumPreviewFramesPerSecond) : 1.0;
    const double rate = std::isfinite(fps) && fps >= 1 ? fps : 1.0;
    // An fps of 12 or less gives step 1; 30 gives 2.5, rounded to step 3, every 1/12 second.
    const double step = std::min(std::round(rate / effective), 1e9);
    return {.step = static_cast<std::size_t>(std::max(1.0, step)), .interval = 1.0 / effective};
}

std::size_t nextPreviewFrameIndex(std::size_t index, std::size_t step, std::size_t count) {
    // Reducing both terms first keeps the sum below twice count: index 5, step 3, count 6 gives 2.
    return count == 0 ? 0 : (index % count + step % count) % count;
}

} // namespace velvo
