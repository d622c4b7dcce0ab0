/*
 * Turns a manifest action into a list of frame paths and decodes those frames as they are asked
 * for. loadPreviewAnimation thins and checks the paths and looks for a first loadable frame;
 * LoadedAnimation then fetches pictures through a PreviewFrameCache it shares by pointer. Copies
 * of one animation also share the set of paths that failed, while decoded pictures stay in the
 * frame cache and are decoded again after eviction.
 */
#include "library_window/preview_animation.h"

#include "library_window/preview_timing.h"
#include "pet/image_memory_cost.h"
#include "pet/pet_asset_file.h"

#include <algorithm>
#include <map>

namespace velvo {

PreviewFrameCache::PreviewFrameCache(QSize maximumPixelSize, std::int64_t costLimit)
    : maximumPixelSize_(maximumPixelSize.expandedTo(QSize(1, 1))), cache_(costLimit) {}

QImage PreviewFrameCache::image(const std::filesystem::path& petDirectory,
                                const std::string& relativePath) {
    // Normalizing folds spellings such as a/./b.png and a/b.png into one key, so the picture is
    // decoded and charged once.
    const QString key =
        QString::fromStdString((petDirectory / relativePath).lexically_normal().string());
    if (const QImage* cached = cache_.object(key)) {
        return *cached;
    }
    // Checked again at every decode: the folder may have changed since the animation loaded.
    QImage decoded = loadPetAssetImage(petDirectory, relativePath);
    // Failed decodes count too. They are not cached here, so a repeated request reads the file
    // again unless the caller remembers the failure, as LoadedAnimation does.
    ++decodeCount_;
    if (decoded.isNull()) {
        return {};
    }
    // Only shrinks: with a maximum of 256 x 256, a 1024 x 512 frame becomes 256 x 128 and a 100 x
    // 100 one keeps its size.
    if (decoded.width() > maximumPixelSize_.width() ||
        decoded.height() > maximumPixelSize_.height()) {
        decoded = decoded.scaled(maximumPixelSize_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    decoded = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::int64_t cost = estimatedImageMemoryCost(decoded);
    // A picture costing more than the whole limit is returned without being cached. Otherwise the
    // cache takes ownership of the new QImage, which shares its pixels with the one returned.
    if (cost <= cache_.maxCost()) {
        cache_.insert(key, new QImage(decoded), cost);
        peakCost_ = std::max(peakCost_, static_cast<std::int64_t>(cache_.totalCost()));
    }
    return decoded;
}

void PreviewFrameCache::clear() {
    cache_.clear();
}

LoadedAnimation::LoadedAnimation(std::filesystem::path petDirectory,
                                 std::vector<std::string> frames, double framesPerSecond,
                                 std::shared_ptr<PreviewFrameCache> cache)
    : fps(framesPerSecond), petDirectory_(std::move(petDirectory)), frames_(std::move(frames)),
      cache_(std::move(cache)), broken_(std::make_shared<std::set<std::string>>()) {}

// An index out of range or a known broken path gives a null image without touching the disk. The
// method is const yet can record a failure, since the set sits behind a pointer.
QImage LoadedAnimation::image(std::size_t index) const {
    if (index >= frames_.size() || broken_->count(frames_[index])) {
        return {};
    }
    QImage picture = cache_->image(petDirectory_, frames_[index]);
    if (picture.isNull()) {
        broken_->insert(frames_[index]);
    }
    return picture;
}

bool LoadedAnimation::isBroken(std::size_t index) const {
    return index >= frames_.size() || broken_->count(frames_[index]) > 0;
}

std::optional<LoadedAnimation> loadPreviewAnimation(const std::filesystem::path& petDirectory,
                                                    const PetManifest& manifest,
                                                    const std::string& actionID,
                                                    std::shared_ptr<PreviewFrameCache> cache) {
    if (!manifest.animations) {
        return std::nullopt;
    }
    const auto entry = manifest.animations->find(actionID);
    if (entry == manifest.animations->end()) {
        return std::nullopt;
    }
    const PreviewLoadPlan plan = previewLoadPlan(entry->second.fps);
    const std::vector<std::string>& all = entry->second.frames;
    std::vector<std::string> kept;
    // A path named twice is checked once.
    std::map<std::string, bool> resolved;
    // A 30 fps action has stride 3, so positions 0, 3, 6 are looked at; a stride of at least 1
    // lets the loop end.
    for (std::size_t position = 0; position < all.size(); position += plan.stride) {
        const std::string& path = all[position];
        auto [found, isNew] = resolved.try_emplace(path, false);
        if (isNew) {
            found->second = petAssetFile(petDirectory, path).has_value();
        }
        if (found->second) {
            kept.push_back(path);
        }
    }
    if (kept.empty()) {
        return std::nullopt;
    }
    // The first frame is decoded now, so an action none of whose frames load gives no
    // animation; frames before it that fail are dropped, later ones are left out when shown.
    std::size_t first = 0;
    {
        // The probe draws on the same frame cache, so a picture it decodes and caches need not be
        // decoded again for the first display.
        LoadedAnimation probe(petDirectory, kept, plan.fps, cache);
        while (first < kept.size() && probe.image(first).isNull()) {
            ++first;
        }
    }
    if (first == kept.size()) {
        return std::nullopt;
    }
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(first));
    return LoadedAnimation(petDirectory, std::move(kept), plan.fps, std::move(cache));
}

PreviewAnimationCache::PreviewAnimationCache(QSize maximumPixelSize, std::int64_t costLimit)
    : frames_(std::make_shared<PreviewFrameCache>(maximumPixelSize, costLimit)) {}

std::optional<LoadedAnimation> PreviewAnimationCache::find(const std::string& key) {
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry->first == key) {
            // Moves the hit to the front without copying the entry, which keeps the list ordered
            // by last use.
            entries_.splice(entries_.begin(), entries_, entry);
            return entries_.front().second;
        }
    }
    return std::nullopt;
}

void PreviewAnimationCache::insert(const std::string& key, const LoadedAnimation& animation) {
    // Removing an old entry first keeps keys unique. With the limit of 4, a fifth key pushes out
    // the one unused the longest.
    entries_.remove_if([&](const auto& entry) { return entry.first == key; });
    entries_.emplace_front(key, animation);
    while (entries_.size() > static_cast<std::size_t>(previewAnimationCountLimit)) {
        entries_.pop_back();
    }
}

void PreviewAnimationCache::clear() {
    entries_.clear();
    // Animations already handed out keep working: they hold the same frame cache and decode again
    // when shown.
    frames_->clear();
}

} // namespace velvo
