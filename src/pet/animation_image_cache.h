// The memory-bounded image cache that every action of one pet view shares.
#pragma once

#include <QImage>
#include <QRegion>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace velvo {

// A frame as the cache keeps it: the picture and the part of it that is not fully transparent.
struct CachedAnimationFrame {
    QImage image;
    QRegion opaqueArea;
};

// Frames by file path, bounded by a count and a total cost; when either limit is passed the
// least recently used frames go first. A dropped frame is simply read again when next asked
// for. Thread-safe.
class AnimationImageCache {
public:
    static constexpr std::size_t defaultCountLimit = 192;
    static constexpr std::int64_t defaultTotalCostLimit = 100'663'296; // 96 MiB

    explicit AnimationImageCache(std::size_t countLimit = defaultCountLimit,
                                 std::int64_t totalCostLimit = defaultTotalCostLimit);
    AnimationImageCache(const AnimationImageCache&) = delete;
    AnimationImageCache& operator=(const AnimationImageCache&) = delete;

    // The cached image, or a null image.
    QImage image(const std::string& key);
    // The cached frame with its opaque area, none when it is not cached.
    std::optional<CachedAnimationFrame> frame(const std::string& key);
    // Stores or replaces the image under the key; an image dearer than the whole cost limit is
    // not kept.
    void store(const std::string& key, const QImage& image, std::int64_t cost,
               const QRegion& opaqueArea = {});
    void removeAll();
    // Drops every frame whose key is not in `kept`.
    void removeAllExcept(const std::unordered_set<std::string>& kept);

    std::size_t count() const;
    std::int64_t totalCost() const;
    std::size_t countLimit() const { return countLimit_; }
    std::int64_t totalCostLimit() const { return totalCostLimit_; }

private:
    struct Entry {
        std::string key;
        QImage image;
        QRegion opaqueArea;
        std::int64_t cost;
    };

    void removeLocked(std::list<Entry>::iterator entry);

    const std::size_t countLimit_;
    const std::int64_t totalCostLimit_;
    mutable std::mutex mutex_;
    // Most recently used first.
    std::list<Entry> entries_;
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::int64_t totalCost_ = 0;
};

} // namespace velvo
