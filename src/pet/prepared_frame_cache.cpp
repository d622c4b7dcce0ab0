/*
 * Turns source pictures into ready-to-paint frames and keeps the recent ones in a list ordered by
 * use, newest at the front. find moves a hit to the front, insert adds there, and eviction takes
 * from the back. bytes_ must equal the sum of the entries' bytes, so each removal subtracts its
 * share.
 */
#include "pet/prepared_frame_cache.h"

#include <algorithm>
#include <cmath>

namespace velvo {

PreparedFrame prepareFrame(const QImage& source, const PreparedFrameKey& key) {
    PreparedFrame prepared;
    const QRect drawn = key.drawnRect;
    // Mirroring turns the place as well as the pixels: in a view 200 wide, a frame at x 20 and 100
    // wide lands at 80.
    prepared.origin = key.facing == PreparedFrameFacing::mirrored
                          ? QPoint(key.viewSize.width() - drawn.x() - drawn.width(), drawn.y())
                          : drawn.topLeft();
    // The origin is still valid here; only the image stays null.
    if (source.isNull() || drawn.isEmpty()) {
        return prepared;
    }
    const double ratio = key.devicePixelRatio > 0 ? key.devicePixelRatio : 1.0;
    // 100 points at a ratio of 1.5 become 150 pixels; at least 1 keeps a thin frame from
    // vanishing.
    const QSize pixels(std::max(1, static_cast<int>(std::lround(drawn.width() * ratio))),
                       std::max(1, static_cast<int>(std::lround(drawn.height() * ratio))));
    // Premultiplied before scaling: the smooth scaler then works in the painter's own format.
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.size() != pixels) {
        image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (key.facing == PreparedFrameFacing::mirrored) {
        image = image.mirrored(true, false);
    }
    // Set last, on the final image, so the painter takes its pixels back to the size in points.
    image.setDevicePixelRatio(ratio);
    prepared.image = std::move(image);
    return prepared;
}

PreparedFrameCache::PreparedFrameCache(std::size_t countLimit, std::int64_t byteLimit)
    : countLimit_(std::max<std::size_t>(countLimit, 1)), byteLimit_(byteLimit) {}

const PreparedFrame* PreparedFrameCache::find(const PreparedFrameKey& key) {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& entry) { return entry.key == key; });
    if (found == entries_.end()) {
        return nullptr;
    }
    // Splicing relinks the node without copying, so pointers to the frame stay good until its
    // entry is replaced, evicted or dropped.
    entries_.splice(entries_.begin(), entries_, found);
    return &entries_.front().frame;
}

const PreparedFrame& PreparedFrameCache::insert(const PreparedFrameKey& key, PreparedFrame frame) {
    // An entry with the same key is replaced, so its bytes are not counted twice.
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& entry) { return entry.key == key; });
    if (found != entries_.end()) {
        bytes_ -= found->bytes;
        entries_.erase(found);
    }
    // Read before the frame is moved into the entry, which would leave its image empty.
    const std::int64_t bytes = frame.image.sizeInBytes();
    entries_.push_front(Entry{.key = key, .frame = std::move(frame), .bytes = bytes});
    bytes_ += bytes;
    evictBeyondLimits();
    return entries_.front().frame;
}

void PreparedFrameCache::keepOnlySource(qint64 source) {
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        if (entry->key.source == source) {
            ++entry;
        } else {
            bytes_ -= entry->bytes;
            entry = entries_.erase(entry);
        }
    }
}

void PreparedFrameCache::evictBeyondLimits() {
    // The newest entry stays even when it alone passes the limit: it is the one being drawn.
    while (entries_.size() > 1 && (entries_.size() > countLimit_ || bytes_ > byteLimit_)) {
        bytes_ -= entries_.back().bytes;
        entries_.pop_back();
    }
}

} // namespace velvo
