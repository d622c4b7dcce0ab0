/*
 * Serves frames through a claim, read and publish sequence shared by all threads that use one
 * frame list. A caller first waits until nobody reads its file, then takes the cached frame or a
 * remembered failure, or claims the key and reads the file itself. The result is published under
 * the mutex, and waiting threads are woken to look again. Cancelling only sets a flag that
 * warm-ups poll; it does not interrupt a read.
 */
#include "pet/frame_store.h"

#include "pet/frame_opaque_area.h"

#include "pet/image_memory_cost.h"
#include "pet/pet_asset_file.h"
#include "platform/log.h"

#include <utility>

namespace velvo {

namespace {

std::vector<AnimationFrameResource> makeResources(const std::filesystem::path& petDirectory,
                                                  const std::vector<std::string>& relativePaths) {
    std::vector<AnimationFrameResource> resources;
    resources.reserve(relativePaths.size());
    for (const std::string& relative : relativePaths) {
        std::filesystem::path url = petDirectory / relative;
        std::string key = url.string();
        resources.push_back(
            {.url = std::move(url), .key = std::move(key), .relativePath = relative});
    }
    return resources;
}

} // namespace

QImage readAnimationFrame(const std::filesystem::path& petDirectory,
                          const AnimationFrameResource& resource) {
    return loadPetAssetImage(petDirectory, resource.relativePath);
}

// resources_ is built from petDirectory_, not from the moved-from parameter, which relies on
// petDirectory_ being declared first. A null cache is replaced by a new one and an empty reader by
// readAnimationFrame, so neither needs a check later.
LazyAnimationFrames::LazyAnimationFrames(std::filesystem::path petDirectory,
                                         const std::vector<std::string>& relativePaths,
                                         std::shared_ptr<AnimationImageCache> cache,
                                         FrameReader reader)
    : petDirectory_(std::move(petDirectory)),
      resources_(makeResources(petDirectory_, relativePaths)),
      cache_(cache ? std::move(cache) : std::make_shared<AnimationImageCache>()),
      reader_(reader ? std::move(reader) : FrameReader(readAnimationFrame)) {}

QImage LazyAnimationFrames::image(std::ptrdiff_t index) {
    return frame(index).image;
}

CachedAnimationFrame LazyAnimationFrames::frame(std::ptrdiff_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= resources_.size()) {
        return {};
    }
    const AnimationFrameResource& resource = resources_[static_cast<std::size_t>(index)];
    {
        std::unique_lock lock(mutex_);
        // A thread that waited here normally finds the other reader's result just below. If the
        // cache no longer holds the frame, it claims the key and reads the file again.
        condition_.wait(lock, [&] { return !loadingPaths_.contains(resource.key); });
        if (auto cached = cache_->frame(resource.key)) {
            return *cached;
        }
        if (failedPaths_.contains(resource.key)) {
            return {};
        }
        // Claims the key before the lock is released, so a second caller for the same file waits
        // instead of reading it too.
        loadingPaths_.insert(resource.key);
    }

    // Read without the lock: another frame of this list may be read meanwhile.
    QImage image;
    try {
        image = reader_(petDirectory_, resource);
    } catch (...) {
        // An exception from the reader counts as an unreadable file. Letting it escape would leave
        // the key in loadingPaths_ and block later callers for this file forever.
        image = QImage();
    }
    const QRegion opaqueArea = frameOpaqueArea(image);

    bool newlyFailed = false;
    {
        std::lock_guard lock(mutex_);
        if (!image.isNull()) {
            cache_->store(resource.key, image, estimatedImageMemoryCost(image), opaqueArea);
        } else {
            // True only for the first failure of a key, so the log line below appears once per
            // file.
            newlyFailed = failedPaths_.insert(resource.key).second;
        }
        // Released in the same locked section that publishes the result; otherwise a waiter could
        // see the key free, find no result and read again.
        loadingPaths_.erase(resource.key);
    }
    // Waiters for different keys share this condition, so waking just one could wake a thread
    // whose key is still loading.
    condition_.notify_all();
    if (newlyFailed) {
        platform::systemLog("cannot decode animation frame " + resource.url.string());
    }
    // Returns the local image, so the caller gets its frame even if the cache has not kept it.
    return {.image = image, .opaqueArea = opaqueArea};
}

void LazyAnimationFrames::cancelPreload() {
    {
        std::lock_guard lock(mutex_);
        preloadCancelled_ = true;
    }
    condition_.notify_all();
}

bool LazyAnimationFrames::isPreloadCancelled() const {
    std::lock_guard lock(mutex_);
    return preloadCancelled_;
}

bool LazyAnimationFrames::hasFailed(std::ptrdiff_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= resources_.size()) {
        return false;
    }
    std::lock_guard lock(mutex_);
    return failedPaths_.contains(resources_[static_cast<std::size_t>(index)].key);
}

} // namespace velvo
