/*
 * Keeps images in a list ordered by recency, with a hash index from key to list node, so a lookup,
 * an insertion and a removal take constant time on average. A hit moves its node to the front, and
 * storing evicts from the back until the newcomer fits. The list, the index and the running cost
 * change together under one mutex, which removeLocked expects its caller to hold.
 */
#include "pet/animation_image_cache.h"

namespace velvo {

AnimationImageCache::AnimationImageCache(std::size_t countLimit, std::int64_t totalCostLimit)
    : countLimit_(countLimit), totalCostLimit_(totalCostLimit) {}

QImage AnimationImageCache::image(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = index_.find(key);
    if (found == index_.end()) {
        return {};
    }
    // Splicing relinks the node without copying it, and the iterator held in the index stays
    // valid.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->image;
}

std::optional<CachedAnimationFrame> AnimationImageCache::frame(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = index_.find(key);
    if (found == index_.end()) {
        return std::nullopt;
    }
    entries_.splice(entries_.begin(), entries_, found->second);
    return CachedAnimationFrame{.image = found->second->image,
                                .opaqueArea = found->second->opaqueArea};
}

void AnimationImageCache::store(const std::string& key, const QImage& image, std::int64_t cost,
                                const QRegion& opaqueArea) {
    if (cost < 0) {
        cost = 0;
    }
    std::lock_guard lock(mutex_);
    // The old entry goes before the new image is judged, so a refused image leaves the key absent
    // rather than stale.
    if (auto found = index_.find(key); found != index_.end()) {
        removeLocked(found->second);
    }
    if (image.isNull() || cost > totalCostLimit_ || countLimit_ == 0) {
        return;
    }
    // Subtracting from the limit avoids overflowing a sum, as cost is at most the limit here. With
    // a limit of 100, a total of 80 and a cost of 30, 80 > 70 evicts the last entry.
    while (!entries_.empty() &&
           (entries_.size() >= countLimit_ || totalCost_ > totalCostLimit_ - cost)) {
        removeLocked(std::prev(entries_.end()));
    }
    entries_.push_front(Entry{.key = key, .image = image, .opaqueArea = opaqueArea, .cost = cost});
    index_.emplace(key, entries_.begin());
    totalCost_ += cost;
}

void AnimationImageCache::removeAll() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    index_.clear();
    totalCost_ = 0;
}

void AnimationImageCache::removeAllExcept(const std::unordered_set<std::string>& kept) {
    std::lock_guard lock(mutex_);
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        // Taken first, because removing the entry invalidates its iterator.
        const auto next = std::next(entry);
        if (!kept.contains(entry->key)) {
            removeLocked(entry);
        }
        entry = next;
    }
}

std::size_t AnimationImageCache::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::int64_t AnimationImageCache::totalCost() const {
    std::lock_guard lock(mutex_);
    return totalCost_;
}

void AnimationImageCache::removeLocked(std::list<Entry>::iterator entry) {
    // The node goes last, since its cost and key are still read here.
    totalCost_ -= entry->cost;
    index_.erase(entry->key);
    entries_.erase(entry);
}

} // namespace velvo
