// Background warm-ups: frames read ahead of playback so that the frame about to be shown is
// found in the cache. Each warm-up holds the frame lists it works on, never the pet view, and
// stops at its next frame once the view has cancelled them.
#pragma once

#include "pet/frame_store.h"

#include "platform/dispatch.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace velvo {

// How many frames each warm-up reads at most.
inline constexpr std::size_t firstFramesWarmUpLimit = 96;
inline constexpr std::size_t prefetchWarmUpLimit = 96;
inline constexpr std::size_t gazePreloadLimit = 192;
inline constexpr std::size_t idlePreloadLimit = 72;

// Reads `count` frames from `firstIndex` on (wrapping from the last frame to frame 0, at most
// one pass) and drops them at once so that only the cache keeps them; before each frame it
// checks the cancel flag and stops when set. Returns how many frames it asked for.
std::size_t warmAnimationFrames(LazyAnimationFrames& frames, std::size_t firstIndex,
                                std::size_t count);

// The first min(count, 96) frames of an action that starts playing.
void startFirstFramesWarmUp(std::shared_ptr<LazyAnimationFrames> frames,
                            platform::DispatchQueue& queue = platform::DispatchQueue::global());

// The resting frames: for each frame list in turn the first min(count, limit) frames; a
// cancelled list is left for the next one.
void startPreloadWarmUp(std::vector<std::shared_ptr<LazyAnimationFrames>> frameLists,
                        std::size_t limit,
                        platform::DispatchQueue& queue = platform::DispatchQueue::global());

// min(count, 96) frames from `firstIndex` on, wrapping to frame 0.
void startPrefetchWarmUp(std::shared_ptr<LazyAnimationFrames> frames, std::size_t firstIndex,
                         platform::DispatchQueue& queue = platform::DispatchQueue::global());

} // namespace velvo
