/*
 * Fills the frame cache in the background by asking frame lists for images and discarding them.
 * The three start functions put one task each on a dispatch queue, and the tasks share one loop
 * that reads frames in order. Each task owns its frame lists through shared pointers, so they
 * outlive the caller.
 */
#include "pet/frame_warm_up.h"

#include <algorithm>
#include <utility>

namespace velvo {

std::size_t warmAnimationFrames(LazyAnimationFrames& frames, std::size_t firstIndex,
                                std::size_t count) {
    const std::size_t frameCount = frames.frameCount();
    if (frameCount == 0) {
        return 0;
    }
    // More than one pass would only ask for the same frames again.
    count = std::min(count, frameCount);
    std::size_t asked = 0;
    for (std::size_t step = 0; step < count; ++step) {
        if (frames.isPreloadCancelled()) {
            break;
        }
        // With 10 frames, firstIndex 8 and count 4 this gives 8, 9, 0, 1.
        const std::size_t index = (firstIndex + step) % frameCount;
        // Dropped at once: the cache is the only keeper.
        (void)frames.image(static_cast<std::ptrdiff_t>(index));
        // Counts unreadable frames too, as image() returns a null image for them.
        ++asked;
    }
    return asked;
}

void startFirstFramesWarmUp(std::shared_ptr<LazyAnimationFrames> frames,
                            platform::DispatchQueue& queue) {
    if (!frames) {
        return;
    }
    queue.async(
        [frames = std::move(frames)] { warmAnimationFrames(*frames, 0, firstFramesWarmUpLimit); });
}

void startPreloadWarmUp(std::vector<std::shared_ptr<LazyAnimationFrames>> frameLists,
                        std::size_t limit, platform::DispatchQueue& queue) {
    std::vector<std::shared_ptr<LazyAnimationFrames>> distinct;
    for (auto& frames : frameLists) {
        // Skips null and repeated lists, keeping the order of first appearance; several actions
        // may share one list.
        if (frames && std::find(distinct.begin(), distinct.end(), frames) == distinct.end()) {
            distinct.push_back(std::move(frames));
        }
    }
    if (distinct.empty()) {
        return;
    }
    // One task walks the lists one after another, so an earlier list is warmed before a later one
    // starts.
    queue.async([frameLists = std::move(distinct), limit] {
        for (const auto& frames : frameLists) {
            warmAnimationFrames(*frames, 0, limit);
        }
    });
}

void startPrefetchWarmUp(std::shared_ptr<LazyAnimationFrames> frames, std::size_t firstIndex,
                         platform::DispatchQueue& queue) {
    if (!frames) {
        return;
    }
    queue.async([frames = std::move(frames), firstIndex] {
        warmAnimationFrames(*frames, firstIndex, prefetchWarmUpLimit);
    });
}

} // namespace velvo
