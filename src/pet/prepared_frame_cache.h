// Frames as the pet window draws them: scaled once to the size they are drawn at, mirrored when
// the pet faces left, in the format the painter copies fastest, with their opaque area at that
// size. A looping action then scales each of its frames once, not on every paint.
#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>

namespace velvo {

enum class PreparedFrameFacing { asDrawn, mirrored };

struct PreparedFrameKey {
    // QImage::cacheKey() of the frame as read.
    qint64 source = 0;
    // Where the frame lands in the view, in the view's points.
    QRect drawnRect;
    // The view's size in points (a mirror turns about its centre).
    QSize viewSize;
    double devicePixelRatio = 1;
    PreparedFrameFacing facing = PreparedFrameFacing::asDrawn;
    bool operator==(const PreparedFrameKey&) const = default;
};

struct PreparedFrame {
    // Exactly the drawn size in device pixels, premultiplied, already mirrored.
    QImage image;
    // Where `image` goes in the view, in points.
    QPoint origin;
    // The opaque part in the view's points; none when the frame's area is not known.
    std::optional<QRegion> opaqueArea;
};

// Scales and mirrors `source` for `key` (its opaque area is left for the caller).
PreparedFrame prepareFrame(const QImage& source, const PreparedFrameKey& key);

// The most recently drawn prepared frames, bounded by a count and by their pixels' bytes; the
// least recently used go first. Main thread only.
class PreparedFrameCache {
public:
    static constexpr std::size_t defaultCountLimit = 32;
    static constexpr std::int64_t defaultByteLimit = 8 * 1024 * 1024;

    explicit PreparedFrameCache(std::size_t countLimit = defaultCountLimit,
                                std::int64_t byteLimit = defaultByteLimit);

    // The frame for the key, made the most recent; null when not kept.
    const PreparedFrame* find(const PreparedFrameKey& key);
    // Keeps the frame (a frame dearer than the whole limit is kept alone) and returns it.
    const PreparedFrame& insert(const PreparedFrameKey& key, PreparedFrame frame);
    // Drops every frame prepared from another source picture.
    void keepOnlySource(qint64 source);

    std::size_t count() const { return entries_.size(); }
    std::int64_t bytes() const { return bytes_; }

private:
    struct Entry {
        PreparedFrameKey key;
        PreparedFrame frame;
        std::int64_t bytes;
    };
    void evictBeyondLimits();

    const std::size_t countLimit_;
    const std::int64_t byteLimit_;
    std::list<Entry> entries_;
    std::int64_t bytes_ = 0;
};

} // namespace velvo
