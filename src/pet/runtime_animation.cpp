/*
 * Turns an action's manifest entry into the form playback uses, with its frame rate made usable
 * and its frames wrapped for lazy loading.
 */
#include "pet/runtime_animation.h"

#include <algorithm>
#include <cmath>

namespace velvo {

double runtimeFramesPerSecond(double manifestFramesPerSecond) {
    // std::clamp would hand NaN straight back, since every comparison with it is false. Infinity
    // also ends here and plays at the minimum, not the maximum.
    if (!std::isfinite(manifestFramesPerSecond)) {
        return minimumAnimationFramesPerSecond;
    }
    return std::clamp(manifestFramesPerSecond, minimumAnimationFramesPerSecond,
                      maximumAnimationFramesPerSecond);
}

std::optional<RuntimeAnimation>
makeRuntimeAnimation(const AnimationSpec& spec, const std::filesystem::path& petDirectory,
                     const std::shared_ptr<AnimationImageCache>& cache) {
    if (spec.frames.empty()) {
        return std::nullopt;
    }
    RuntimeAnimation animation;
    animation.fps = runtimeFramesPerSecond(spec.fps);
    animation.loop = spec.loop;
    animation.holdsLastFrame = spec.holdLastFrame.value_or(false);
    animation.frames = std::make_shared<LazyAnimationFrames>(petDirectory, spec.frames, cache);
    return animation;
}

} // namespace velvo
