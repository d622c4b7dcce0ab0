// An action's frames, read lazily from their files and kept in the pet view's shared cache.
#pragma once

#include "pet/animation_image_cache.h"

#include <QImage>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace velvo {

// One frame file.
struct AnimationFrameResource {
    // The pet directory joined with the manifest's relative frame path.
    std::filesystem::path url;
    // The file's path: the cache key and the key of the bookkeeping sets.
    std::string key;
    // The path as the manifest gives it, relative to the pet directory.
    std::string relativePath;
};

// Reads one frame file into an image: the path must stay inside the pet directory without
// symbolic links and name a regular file whose header gives at most 1024 pixels a side. A null
// image when any of that fails or the file does not decode.
QImage readAnimationFrame(const std::filesystem::path& petDirectory,
                          const AnimationFrameResource& resource);

// The frames of one action in play order. Creating it reads no file; image(at:) reads a frame
// the first time it is asked for, keeps it in the shared cache and remembers files that cannot
// be read so that they are never tried again. Shared (by std::shared_ptr) between the pet view
// and the background warm-ups still running for it. Thread-safe.
class LazyAnimationFrames {
public:
    using FrameReader = std::function<QImage(const std::filesystem::path& petDirectory,
                                             const AnimationFrameResource& resource)>;

    // One resource per relative path, in order. The reader defaults to readAnimationFrame.
    LazyAnimationFrames(std::filesystem::path petDirectory,
                        const std::vector<std::string>& relativePaths,
                        std::shared_ptr<AnimationImageCache> cache, FrameReader reader = {});
    LazyAnimationFrames(const LazyAnimationFrames&) = delete;
    LazyAnimationFrames& operator=(const LazyAnimationFrames&) = delete;

    // The frame at `index`, from the cache or read from its file; a null image for an index
    // out of range or a file that cannot be read. Callable from any thread; blocks while
    // another thread reads the same file, and never holds the lock while reading.
    QImage image(std::ptrdiff_t index);
    // The same, with the frame's opaque area, computed once when the file is read.
    CachedAnimationFrame frame(std::ptrdiff_t index);

    std::size_t frameCount() const { return resources_.size(); }
    const std::vector<AnimationFrameResource>& resources() const { return resources_; }
    const std::filesystem::path& petDirectory() const { return petDirectory_; }
    const std::shared_ptr<AnimationImageCache>& cache() const { return cache_; }

    // Set once when the pet view goes away; warm-ups stop at their next frame.
    void cancelPreload();
    bool isPreloadCancelled() const;
    // Whether the frame's file was found unreadable by this frame list.
    bool hasFailed(std::ptrdiff_t index) const;

private:
    const std::filesystem::path petDirectory_;
    const std::vector<AnimationFrameResource> resources_;
    const std::shared_ptr<AnimationImageCache> cache_;
    const FrameReader reader_;

    // Guards the three fields below; cache look-ups and stores of image() happen under it.
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    // Keys whose file some thread is reading right now.
    std::unordered_set<std::string> loadingPaths_;
    // Keys whose file could not be read; never tried again.
    std::unordered_set<std::string> failedPaths_;
    bool preloadCancelled_ = false;
};

} // namespace velvo
