// Frames prepared for drawing: scaled once to their drawn size, mirrored, and kept for the
// frames drawn last.
#include "pet/prepared_frame_cache.h"

#include <QColor>
#include <gtest/gtest.h>

namespace velvo {
namespace {

// A 4 × 2 picture: the left half opaque red, the right half transparent.
QImage halfRedPicture() {
    QImage image(4, 2, QImage::Format_ARGB32);
    // A QImage made from a size and format starts with undefined pixels, so the right half must be
    // cleared explicitly.
    image.fill(Qt::transparent);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            image.setPixelColor(x, y, QColor(255, 0, 0));
        }
    }
    return image;
}

// The view is 100 × 60 in each key, and the mirrored position depends on that width. The source is
// Qt's cache key, which copies of an image share until one is changed, but which differs between
// two images built separately.
PreparedFrameKey keyFor(const QImage& image, QRect drawn, PreparedFrameFacing facing,
                        double ratio = 1) {
    return {.source = image.cacheKey(),
            .drawnRect = drawn,
            .viewSize = QSize(100, 60),
            .devicePixelRatio = ratio,
            .facing = facing};
}

TEST(PrepareFrame, ScalesToTheDrawnSizeInThePaintersFormat) {
    const QImage picture = halfRedPicture();
    const PreparedFrame frame =
        prepareFrame(picture, keyFor(picture, QRect(10, 5, 40, 20), PreparedFrameFacing::asDrawn));
    EXPECT_EQ(frame.image.size(), QSize(40, 20));
    EXPECT_EQ(frame.image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(frame.origin, QPoint(10, 5));
    // The picture grows tenfold, so red ends at x = 20. Columns 2 and 37 lie far from that edge,
    // where smooth scaling may blend the halves.
    EXPECT_EQ(frame.image.pixelColor(2, 10), QColor(255, 0, 0));
    EXPECT_EQ(frame.image.pixelColor(37, 10).alpha(), 0);
}

TEST(PrepareFrame, AMirroredFrameIsFlippedAboutTheViewsCentre) {
    const QImage picture = halfRedPicture();
    const PreparedFrame frame =
        prepareFrame(picture, keyFor(picture, QRect(10, 5, 40, 20), PreparedFrameFacing::mirrored));
    // The view is 100 wide: [10, 50) lands on [50, 90), red now on the right.
    EXPECT_EQ(frame.origin, QPoint(50, 5));
    // Column x of the 40 wide image moves to 39 - x, so the two sampled columns, 2 and 37, trade
    // places.
    EXPECT_EQ(frame.image.pixelColor(37, 10), QColor(255, 0, 0));
    EXPECT_EQ(frame.image.pixelColor(2, 10).alpha(), 0);
}

TEST(PrepareFrame, AHighDensityScreenGetsItsDevicePixels) {
    const QImage picture = halfRedPicture();
    const PreparedFrame frame = prepareFrame(
        picture, keyFor(picture, QRect(0, 0, 40, 20), PreparedFrameFacing::asDrawn, 2));
    // At a ratio of 2 the image holds 80 × 40 pixels but carries the ratio with it, so it still
    // covers 40 × 20 in the view.
    EXPECT_EQ(frame.image.size(), QSize(80, 40));
    EXPECT_EQ(frame.image.deviceIndependentSize(), QSizeF(40, 20));
}

TEST(PreparedFrameCache, KeepsTheRecentFramesWithinItsCountAndBytes) {
    const QImage picture = halfRedPicture();
    // The frames take 400 to 520 bytes each, so only the count of three can push one out here.
    PreparedFrameCache cache(3, 1'000'000);
    std::vector<PreparedFrameKey> keys;
    for (int i = 0; i < 4; ++i) {
        keys.push_back(keyFor(picture, QRect(0, 0, 10 + i, 10), PreparedFrameFacing::asDrawn));
        if (i == 3) {
            // A find counts as a use. Without it keys[0] would be the oldest and leave when the
            // fourth frame comes in; with it keys[1] leaves instead.
            ASSERT_NE(cache.find(keys[0]), nullptr); // now the most recent
        }
        cache.insert(keys[i], prepareFrame(picture, keys[i]));
    }
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_NE(cache.find(keys[0]), nullptr);
    EXPECT_EQ(cache.find(keys[1]), nullptr);
    EXPECT_NE(cache.find(keys[3]), nullptr);
    // Another facing is another frame.
    EXPECT_EQ(cache.find(keyFor(picture, QRect(0, 0, 13, 10), PreparedFrameFacing::mirrored)),
              nullptr);

    // The same pixels in an image built separately have another cache key, so this is another
    // source.
    const QImage other = halfRedPicture();
    const auto otherKey = keyFor(other, QRect(0, 0, 10, 10), PreparedFrameFacing::asDrawn);
    // This is a fourth frame again, and keys[2] leaves because the finds above refreshed keys[0]
    // and keys[3]. Dropping the other source then leaves those two: 400 + 520 = 920 bytes.
    cache.insert(otherKey, prepareFrame(other, otherKey));
    cache.keepOnlySource(picture.cacheKey());
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_EQ(cache.find(otherKey), nullptr);
    EXPECT_EQ(cache.bytes(), 10 * 10 * 4 + 13 * 10 * 4);
}

TEST(PreparedFrameCache, TheFrameBeingDrawnStaysEvenWhenItAlonePassesTheLimit) {
    const QImage picture = halfRedPicture();
    PreparedFrameCache cache(8, 1000);
    const auto small = keyFor(picture, QRect(0, 0, 10, 10), PreparedFrameFacing::asDrawn);
    const auto large = keyFor(picture, QRect(0, 0, 40, 40), PreparedFrameFacing::asDrawn);
    cache.insert(small, prepareFrame(picture, small)); // 400 bytes
    EXPECT_EQ(cache.bytes(), 400);
    // Together the frames would take 6800 bytes, so the small one goes. The large one passes the
    // limit of 1000 alone but must stay, because insert returns a reference to the frame it keeps.
    const PreparedFrame& kept = cache.insert(large, prepareFrame(picture, large)); // 6400 bytes
    EXPECT_EQ(kept.image.size(), QSize(40, 40));
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.bytes(), 6400);
    EXPECT_EQ(cache.find(small), nullptr);
}

} // namespace
} // namespace velvo
