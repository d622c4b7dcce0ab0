// An action's frames for the library window's preview: the frame paths are chosen and checked
// when the animation is loaded, the pictures are decoded only when shown, and every decoded
// picture of every preview lives in one cache with a fixed memory limit, so that a pet at the
// pack budgets (thousands of frames of 1024 pixels) never costs more than that limit.
#pragma once

#include "pet/pet_manifest.h"

#include <QCache>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velvo {

inline constexpr std::int64_t previewFrameCostLimit = 134'217'728; // 128 MiB
inline constexpr int previewAnimationCountLimit = 4;

// Decoded preview pictures, shrunk to fit the preview's pixel size, charged by the frame
// store's cost estimate. The least recently shown go first when the limit is reached.
class PreviewFrameCache {
public:
    explicit PreviewFrameCache(QSize maximumPixelSize,
                               std::int64_t costLimit = previewFrameCostLimit);

    // The picture of a frame of a pet, read with the pet window's rules (inside the pet
    // directory, no symbolic link on the way, a regular file, its size checked before it is
    // decoded); a null image when it does not load.
    QImage image(const std::filesystem::path& petDirectory, const std::string& relativePath);
    void clear();

    std::int64_t totalCost() const { return cache_.totalCost(); }
    std::int64_t peakCost() const { return peakCost_; }
    std::int64_t costLimit() const { return cache_.maxCost(); }
    QSize maximumPixelSize() const { return maximumPixelSize_; }
    // How many pictures were decoded so far (tests and benchmarks count them).
    std::int64_t decodeCount() const { return decodeCount_; }

private:
    QSize maximumPixelSize_;
    QCache<QString, QImage> cache_;
    std::int64_t peakCost_ = 0;
    std::int64_t decodeCount_ = 0;
};

// One action ready for the preview. Always loops; `holdsLastFrame` is always false.
class LoadedAnimation {
public:
    double fps = 1;
    bool loop = true;
    bool holdsLastFrame = false;

    LoadedAnimation(std::filesystem::path petDirectory, std::vector<std::string> frames, double fps,
                    std::shared_ptr<PreviewFrameCache> cache);

    // The frames in play order (paths relative to the pet directory); never empty.
    const std::vector<std::string>& frames() const { return frames_; }
    std::size_t frameCount() const { return frames_.size(); }
    // The picture of frame `index`; null when it does not load (it is then left out for good).
    QImage image(std::size_t index) const;
    bool isBroken(std::size_t index) const;

private:
    std::filesystem::path petDirectory_;
    std::vector<std::string> frames_;
    std::shared_ptr<PreviewFrameCache> cache_;
    // Shared by the copies a cache and a view hold.
    std::shared_ptr<std::set<std::string>> broken_;
};

// Builds the preview of `actionID` from a decoded manifest: keeps every stride-th frame path
// (the rate thinned to at most 12 a second), leaves out paths that are not safe inside the pet
// directory, decodes the first loadable frame at once and the others when shown. None when the
// manifest has no such action or no frame loads.
std::optional<LoadedAnimation> loadPreviewAnimation(const std::filesystem::path& petDirectory,
                                                    const PetManifest& manifest,
                                                    const std::string& actionID,
                                                    std::shared_ptr<PreviewFrameCache> cache);

// The last loaded animations by key (pet, action, manifest time and size), at most four, and
// the frame cache they draw on.
class PreviewAnimationCache {
public:
    explicit PreviewAnimationCache(QSize maximumPixelSize,
                                   std::int64_t costLimit = previewFrameCostLimit);

    std::optional<LoadedAnimation> find(const std::string& key);
    void insert(const std::string& key, const LoadedAnimation& animation);
    void clear();
    std::size_t count() const { return entries_.size(); }
    const std::shared_ptr<PreviewFrameCache>& frames() const { return frames_; }

private:
    std::list<std::pair<std::string, LoadedAnimation>> entries_;
    std::shared_ptr<PreviewFrameCache> frames_;
};

} // namespace velvo
