// The action preview's pace: at most 12 frames a second, higher rates thinned by a stride when
// the frames are loaded, and a step per tick when they are played.
#pragma once

#include <cstddef>

namespace velvo {

inline constexpr double maximumPreviewFramesPerSecond = 12;

struct PreviewLoadPlan {
    // Keep the frames at 0, stride, 2·stride, ...
    std::size_t stride = 1;
    // The rate of the kept frames, at least 1.
    double fps = 1;
};
// From the manifest's frame rate (anything below 1, or not a number, counts as 1).
PreviewLoadPlan previewLoadPlan(double manifestFPS);

struct PreviewPlayPlan {
    // Frames advanced per tick, at least 1.
    std::size_t step = 1;
    // Seconds between ticks.
    double interval = 1;
};
PreviewPlayPlan previewPlayPlan(double fps);

// The frame after `index` when advancing by `step` through `count` frames (0 when empty).
std::size_t nextPreviewFrameIndex(std::size_t index, std::size_t step, std::size_t count);

} // namespace velvo
