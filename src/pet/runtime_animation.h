// One loaded action as playback uses it.
#pragma once

#include "pet/frame_store.h"
#include "pet/pet_manifest.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace velvo {

// Frame rates are kept within 1 to 120 frames per second: the manifest's rate is raised to 1
// when lower, and the bound above keeps every frame-step conversion in range.
inline constexpr double minimumAnimationFramesPerSecond = 1.0;
inline constexpr double maximumAnimationFramesPerSecond = 120.0;

struct RuntimeAnimation {
    double fps = minimumAnimationFramesPerSecond;
    bool loop = false;
    bool holdsLastFrame = false;
    // Never empty: an action without frames is not loaded.
    std::shared_ptr<LazyAnimationFrames> frames;
};

// The manifest's frame rate for playback: at least 1 and at most 120; a value that is not a
// finite number plays at 1.
double runtimeFramesPerSecond(double manifestFramesPerSecond);

// The action as playback runs it, its frames read lazily from petDirectory through `cache`;
// none when the action has no frames. Reads no file.
std::optional<RuntimeAnimation>
makeRuntimeAnimation(const AnimationSpec& spec, const std::filesystem::path& petDirectory,
                     const std::shared_ptr<AnimationImageCache>& cache);

} // namespace velvo
