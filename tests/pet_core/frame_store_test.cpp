/*
 * Exercises the path from a frame file to a decoded image: LazyAnimationFrames resolves relative
 * paths against a pet folder, reads a file only when its image is asked for, and keeps the result
 * in an AnimationImageCache limited by count and by cost. Warm-ups walk the same list ahead of
 * time and stop when it is cancelled. The tests write small PNG files and pass in a reader that
 * counts the reads, so they can tell a cached image from one read again. That reader can also hold
 * one read open, which makes the threading cases repeatable.
 */
#include "pet/animation_image_cache.h"
#include "pet/frame_store.h"
#include "pet/frame_warm_up.h"
#include "pet/image_memory_cost.h"
#include "pet/runtime_animation.h"
#include "support/test_files.h"

#include "platform/files.h"
#include "platform/log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <thread>

namespace velvo {
namespace {

using namespace std::chrono_literals;

// Counts the reads a frame list makes, optionally holding one frame's read until released.
class CountingReader {
public:
    // Atomic because the reader may be called from several threads at once.
    std::atomic<int> reads{0};

    // The read of the file with this key waits until releaseHeldRead().
    void holdReadOf(std::string key) {
        // Call this at most once, and before any thread uses the reader: a promise hands out its
        // future a single time, and heldKey_ is read without a lock.
        heldKey_ = std::move(key);
        started_ = heldReadStarted_.get_future();
        release_ = releaseHeld_.get_future().share();
    }
    // False after ten seconds, so a read that never starts fails the test instead of hanging it.
    // Needs holdReadOf first, because started_ has no state until then.
    bool waitForHeldRead() { return started_.wait_for(10s) == std::future_status::ready; }
    // Call it once only, since setting a promise twice throws. Until then every read of the held
    // frame stays blocked.
    void releaseHeldRead() { releaseHeld_.set_value(); }

    LazyAnimationFrames::FrameReader reader() {
        // The returned function keeps a pointer to this object, so the counter has to outlive the
        // frame lists that use it.
        return
            [this](const std::filesystem::path& directory, const AnimationFrameResource& resource) {
                ++reads;
                if (!heldKey_.empty() && resource.key == heldKey_) {
                    // Only the first read of the held frame signals. A second one would throw on
                    // the promise; counted like this, it shows up as a wrong number of reads
                    // instead.
                    if (readsOfHeldFrame_++ == 0) {
                        heldReadStarted_.set_value();
                    }
                    release_.wait();
                }
                // The held or counted read then goes through the real function, so decoding and
                // its checks are the ones used in the program.
                return readAnimationFrame(directory, resource);
            };
    }

private:
    std::atomic<int> readsOfHeldFrame_{0};
    // Empty means that no read is held.
    std::string heldKey_;
    std::promise<void> heldReadStarted_;
    std::future<void> started_;
    std::promise<void> releaseHeld_;
    // Shared, so that more than one read can wait for the same release.
    std::shared_future<void> release_;
};

class FrameStoreTest : public ::testing::Test {
protected:
    platform::PrivateTemporaryDirectory folder_{"velvo-frames-"};
    // A subfolder and not the temporary folder itself, so tests can put files beside the pet that
    // its frames must not reach.
    std::filesystem::path pet_ = folder_.path() / "pet";

    void SetUp() override { std::filesystem::create_directories(pet_); }

    std::vector<std::string> writeFrames(int count, int side = 8) {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            paths.push_back("idle/" + std::to_string(i) + ".png");
            // The colour varies with the index, which gives neighbouring frames different
            // pictures.
            testing::writePng(pet_ / paths.back(), side, side, QColor(i * 20 % 256, 10, 200));
        }
        return paths;
    }

    int countLines(const platform::LogCapture& capture, const std::string& line) {
        const auto lines = capture.systemLines();
        // Counts lines equal to the whole text, not lines that merely contain it.
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
};

TEST_F(FrameStoreTest, ResourcesJoinThePetDirectoryAndReadNothingUntilAsked) {
    const auto paths = writeFrames(3);
    CountingReader counter;
    LazyAnimationFrames frames(pet_, paths, std::make_shared<AnimationImageCache>(),
                               counter.reader());
    ASSERT_EQ(frames.frameCount(), 3u);
    EXPECT_EQ(frames.resources()[1].url, pet_ / "idle/1.png");
    // The key is the full path, so separate frame lists over one folder find each other's images
    // in a shared cache.
    EXPECT_EQ(frames.resources()[1].key, (pet_ / "idle/1.png").string());
    EXPECT_EQ(frames.resources()[1].relativePath, "idle/1.png");
    EXPECT_EQ(counter.reads, 0);

    const QImage first = frames.image(0);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(8, 8));
    EXPECT_EQ(first.format(), QImage::Format_ARGB32_Premultiplied);
    // Equal cache keys mean the same image data, not a second decoding that happens to look alike.
    EXPECT_EQ(frames.image(0).cacheKey(), first.cacheKey());
    EXPECT_EQ(counter.reads, 1);
}

TEST_F(FrameStoreTest, IndicesOutOfRangeGiveNoImageAndLogNothing) {
    const auto paths = writeFrames(2);
    CountingReader counter;
    LazyAnimationFrames frames(pet_, paths, nullptr, counter.reader());
    platform::LogCapture capture;
    EXPECT_TRUE(frames.image(-1).isNull());
    EXPECT_TRUE(frames.image(2).isNull());
    // The largest index catches arithmetic such as adding one before the bounds check, which would
    // overflow.
    EXPECT_TRUE(frames.image(std::numeric_limits<std::ptrdiff_t>::max()).isNull());
    EXPECT_EQ(counter.reads, 0);
    EXPECT_TRUE(capture.systemLines().empty());
    // An index outside the list is not a broken frame, so it isn't recorded as one.
    EXPECT_FALSE(frames.hasFailed(-1));
}

TEST_F(FrameStoreTest, ThreadsAskingForOneFrameReadItsFileOnce) {
    const auto paths = writeFrames(1);
    CountingReader counter;
    counter.holdReadOf((pet_ / paths[0]).string());
    LazyAnimationFrames frames(pet_, paths, nullptr, counter.reader());

    constexpr int askers = 8;
    std::vector<std::future<QImage>> results;
    // The async policy forces a real thread. A deferred task would not begin until get() is
    // called, and the wait below would time out.
    results.push_back(std::async(std::launch::async, [&] { return frames.image(0); }));
    // From here the first asker is known to be inside its read, so the seven started next ask for
    // a frame whose read is already under way.
    ASSERT_TRUE(counter.waitForHeldRead());
    for (int i = 1; i < askers; ++i) {
        results.push_back(std::async(std::launch::async, [&] { return frames.image(0); }));
    }
    // Give the later askers time to start waiting; correctness does not depend on it.
    std::this_thread::sleep_for(50ms);
    counter.releaseHeldRead();

    std::vector<QImage> images;
    for (auto& result : results) {
        images.push_back(result.get());
    }
    EXPECT_EQ(counter.reads, 1);
    for (const QImage& image : images) {
        ASSERT_FALSE(image.isNull());
        // All eight askers get the very same image data, so the one read was shared and not
        // repeated.
        EXPECT_EQ(image.cacheKey(), images.front().cacheKey());
    }
}

TEST_F(FrameStoreTest, TheLockIsNotHeldWhileAFileIsRead) {
    const auto paths = writeFrames(2);
    CountingReader counter;
    counter.holdReadOf((pet_ / paths[0]).string());
    LazyAnimationFrames frames(pet_, paths, nullptr, counter.reader());

    // Stays blocked inside the reader, in the middle of loading frame 0, until the release further
    // down.
    auto held = std::async(std::launch::async, [&] { return frames.image(0); });
    ASSERT_TRUE(counter.waitForHeldRead());
    // Frame 1 is read and cancelling goes through while frame 0's read is still going on.
    auto other = std::async(std::launch::async, [&] {
        frames.cancelPreload();
        return frames.image(1);
    });
    // The outcome is kept and checked only after the release. Leaving the test earlier would
    // block, because the future of an async task waits for its thread when destroyed.
    const bool otherFinished = other.wait_for(10s) == std::future_status::ready;
    counter.releaseHeldRead();
    ASSERT_TRUE(otherFinished);
    EXPECT_FALSE(other.get().isNull());
    EXPECT_FALSE(held.get().isNull());
    EXPECT_TRUE(frames.isPreloadCancelled());
}

TEST_F(FrameStoreTest, ABrokenFrameIsLoggedOnceAndNeverReadAgain) {
    const auto paths = writeFrames(2);
    testing::writeBytes(pet_ / paths[1], "this is not a picture");
    CountingReader counter;
    LazyAnimationFrames frames(pet_, paths, nullptr, counter.reader());
    platform::LogCapture capture;
    // The log line names the full path of the frame, not the path relative to the pet.
    const std::string line = "Velvo: cannot decode animation frame " + (pet_ / paths[1]).string();

    EXPECT_TRUE(frames.image(1).isNull());
    EXPECT_TRUE(frames.hasFailed(1));
    // Repaired on disk: still not picked up by this frame list.
    testing::writePng(pet_ / paths[1], 8, 8);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(frames.image(1).isNull());
    }
    // Six requests for frame 1 made one read, so the failure itself is remembered.
    EXPECT_EQ(counter.reads, 1);
    EXPECT_EQ(countLines(capture, line), 1);
    // The failure belongs to one frame; the others in the list still load.
    EXPECT_FALSE(frames.image(0).isNull());
    EXPECT_FALSE(frames.hasFailed(0));
}

TEST_F(FrameStoreTest, UnsafeOrUnusableFramesAreRefusedAsBroken) {
    writeFrames(1);
    const auto outsideFile = folder_.path() / "outside.png";
    testing::writePng(outsideFile, 8, 8);
    // One pixel over on either side is refused, while 1024 by 1024 is the largest size these cases
    // accept.
    testing::writePng(pet_ / "big/wide.png", 1025, 4);
    testing::writePng(pet_ / "big/tall.png", 4, 1025);
    testing::writePng(pet_ / "big/edge.png", 1024, 1024);
    // Both links lead to files inside the pet folder, so they are refused for being links and not
    // for where they point.
    std::filesystem::create_symlink(pet_ / "idle/0.png", pet_ / "link.png");
    std::filesystem::create_directory_symlink(pet_ / "idle", pet_ / "linked-folder");
    std::filesystem::create_directories(pet_ / "folder.png");
    // Opening a FIFO for reading can block until a writer comes, so it has to be turned down
    // without waiting.
    ASSERT_EQ(mkfifo((pet_ / "fifo.png").c_str(), 0600), 0);

    struct Case {
        std::string relativePath;
        bool readable;
    };
    // A path may contain a harmless "./" but may not be empty, absolute, climb out with "..", or
    // name a folder. The last case has a zero byte after a good path; the explicit length 28 (10 +
    // 1 + 17) keeps what follows it. Code that stopped at the zero byte would see only idle/0.png
    // and accept it.
    const Case cases[] = {
        {"idle/0.png", true},
        {"./idle/0.png", true},
        {"big/edge.png", true},
        {"", false},
        {"../outside.png", false},
        {"idle/../../outside.png", false},
        {outsideFile.string(), false},
        {".", false},
        {"idle/..", false},
        {"link.png", false},
        {"linked-folder/0.png", false},
        {"folder.png", false},
        {"fifo.png", false},
        {"missing.png", false},
        {"big/wide.png", false},
        {"big/tall.png", false},
        {std::string("idle/0.png\0../../outside.png", 28), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relativePath);
        LazyAnimationFrames frames(pet_, {c.relativePath}, nullptr);
        platform::LogCapture capture;
        EXPECT_EQ(!frames.image(0).isNull(), c.readable);
        EXPECT_EQ(frames.hasFailed(0), !c.readable);
        // Each refused frame gives exactly one log line, and asking hasFailed adds none.
        EXPECT_EQ(capture.systemLines().size(), c.readable ? 0u : 1u);
    }
}

TEST(AnimationImageCache, StaysWithinItsCountLimitDroppingTheLeastRecentlyUsed) {
    AnimationImageCache cache(3, 1'000'000);
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 3; ++i) {
        cache.store("frame" + std::to_string(i), image, 64);
    }
    EXPECT_FALSE(cache.image("frame0").isNull()); // now the most recent
    cache.store("frame3", image, 64);
    cache.store("frame4", image, 64);
    // The lookup made frame0 the most recent, leaving the order 1, 2, 0. Storing frame3 then drops
    // frame1, and storing frame4 drops frame2. Three entries of 64 remain, 192 in total.
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(cache.totalCost(), 192);
    EXPECT_FALSE(cache.image("frame0").isNull());
    EXPECT_TRUE(cache.image("frame1").isNull());
    EXPECT_TRUE(cache.image("frame2").isNull());
    EXPECT_FALSE(cache.image("frame4").isNull());
}

TEST(AnimationImageCache, StaysWithinItsCostLimit) {
    AnimationImageCache cache(100, 1000);
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 20; ++i) {
        // The cost is what the caller states, not what the image really takes, so a tiny picture
        // can stand for a large one.
        cache.store("frame" + std::to_string(i), image, 300);
        EXPECT_LE(cache.totalCost(), 1000);
    }
    // Three entries cost 900, and a fourth would make 1200, over the limit of 1000.
    EXPECT_EQ(cache.count(), 3u);
    // Replacing an entry charges its new cost only once.
    cache.store("frame19", image, 100);
    // Two entries of 300 and the new 100; adding without first taking off the old 300 would give
    // 1000.
    EXPECT_EQ(cache.totalCost(), 700);
    // What costs more than the whole cache is not kept, and drops the old entry of its key.
    cache.store("frame19", image, 1001);
    EXPECT_TRUE(cache.image("frame19").isNull());
    // Only the two other entries of 300 are left. Keeping the old frame19 would have served an
    // outdated image under that key.
    EXPECT_EQ(cache.totalCost(), 600);
    cache.removeAll();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.totalCost(), 0);
}

TEST(AnimationImageCache, RemovingAllButSomeKeysKeepsExactlyThose) {
    AnimationImageCache cache(10, 1'000'000);
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 5; ++i) {
        cache.store("frame" + std::to_string(i), image, 64);
    }
    // A key that isn't in the cache is ignored and creates no entry, so two entries of 64 remain.
    cache.removeAllExcept({"frame1", "frame3", "not cached"});
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_EQ(cache.totalCost(), 128);
    EXPECT_FALSE(cache.image("frame1").isNull());
    EXPECT_FALSE(cache.image("frame3").isNull());
    EXPECT_TRUE(cache.image("frame0").isNull());
}

TEST(AnimationImageCache, DefaultLimitsAre192ImagesAnd96MiB) {
    AnimationImageCache cache;
    EXPECT_EQ(cache.countLimit(), 192u);
    // 96 × 1024 × 1024 bytes.
    EXPECT_EQ(cache.totalCostLimit(), 100'663'296);
}

TEST_F(FrameStoreTest, FramesDroppedByTheCacheAreReadAgain) {
    const auto paths = writeFrames(10);
    auto cache = std::make_shared<AnimationImageCache>(4, 1'000'000);
    CountingReader counter;
    LazyAnimationFrames frames(pet_, paths, cache, counter.reader());
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(frames.image(i).isNull());
        EXPECT_LE(cache->count(), 4u);
    }
    EXPECT_EQ(counter.reads, 10);
    // After the loop the cache holds frames 6 to 9, so frame 0 costs an eleventh read. Storing it
    // drops frame 6, the oldest, and frame 9 is still served without a read.
    EXPECT_FALSE(frames.image(0).isNull());
    EXPECT_EQ(counter.reads, 11);
    EXPECT_FALSE(frames.image(9).isNull());
    EXPECT_EQ(counter.reads, 11);
}

TEST_F(FrameStoreTest, TheCacheCostLimitHoldsForRealFrames) {
    // 64 × 64 frames cost 16,384 each; four fit in 70,000.
    const auto paths = writeFrames(12, 64);
    // The count limit is far above twelve frames, so only the cost can push anything out: four
    // frames take 65,536 and a fifth would make 81,920.
    auto cache = std::make_shared<AnimationImageCache>(192, 70'000);
    LazyAnimationFrames frames(pet_, paths, cache);
    for (int i = 0; i < 12; ++i) {
        ASSERT_FALSE(frames.image(i).isNull());
        EXPECT_LE(cache->totalCost(), 70'000);
    }
    EXPECT_EQ(cache->count(), 4u);
}

TEST(EstimatedImageMemoryCost, ChargesFourBytesPerPixelOfTheLargerMeasure) {
    // The first argument is a pixel count, and the other two are a width and height. Here 262,144
    // pixels outweigh 256 × 256 = 65,536, and four bytes each give 1,048,576.
    EXPECT_EQ(estimatedImageMemoryCost(512 * 512, 256, 256), 1'048'576);
    // At least one pixel is charged, so even an empty image costs 4 and no entry in the cache is
    // free.
    EXPECT_EQ(estimatedImageMemoryCost(0, 0, 0), 4);
    EXPECT_EQ(estimatedImageMemoryCost(0, 0.4, 0.4), 4);
    // Each side is rounded before multiplying: 2.5 becomes 3, and 3 × 3 × 4 is 36.
    EXPECT_EQ(estimatedImageMemoryCost(0, 2.5, 2.5), 36); // halves round away from zero
    // Here the sides win: 10 × 10 = 100 is more than the 10 pixels given.
    EXPECT_EQ(estimatedImageMemoryCost(10, 10, 10), 400);
    // A side that isn't finite makes that measure count for nothing, which leaves the minimum.
    EXPECT_EQ(estimatedImageMemoryCost(0, std::numeric_limits<double>::infinity(), 5), 4);

    QImage retina(512, 512, QImage::Format_ARGB32_Premultiplied);
    // The ratio halves the size in points to 256 × 256 but leaves the stored pixels as they are,
    // and those pixels are what is charged.
    retina.setDevicePixelRatio(2);
    EXPECT_EQ(estimatedImageMemoryCost(retina), 1'048'576);
    EXPECT_EQ(estimatedImageMemoryCost(QImage()), 4);
    EXPECT_EQ(estimatedImageMemoryCost(QImage(3, 5, QImage::Format_ARGB32)), 60);
}

TEST_F(FrameStoreTest, WarmUpsWrapAndStopOnceCancelled) {
    const auto paths = writeFrames(10);
    CountingReader counter;
    auto cache = std::make_shared<AnimationImageCache>();
    LazyAnimationFrames frames(pet_, paths, cache, counter.reader());

    // Starting at 8 in a list of ten, five frames are 8, 9, 0, 1 and 2.
    EXPECT_EQ(warmAnimationFrames(frames, 8, 5), 5u);
    EXPECT_EQ(counter.reads, 5);
    for (int index : {8, 9, 0, 1, 2}) {
        EXPECT_FALSE(cache->image(frames.resources()[index].key).isNull()) << index;
    }
    // Frame 3 would have been next. The full pass below returns 10 although five frames are cached
    // by then, so the result counts frames gone through and not files read.
    EXPECT_TRUE(cache->image(frames.resources()[3].key).isNull());
    // Never more than one pass over the frames.
    EXPECT_EQ(warmAnimationFrames(frames, 0, 500), 10u);

    frames.cancelPreload();
    // A new list with an empty cache: on the old one every frame is cached by now, and an
    // unchanged read count would prove nothing.
    LazyAnimationFrames fresh(pet_, paths, std::make_shared<AnimationImageCache>(),
                              counter.reader());
    fresh.cancelPreload();
    const int before = counter.reads;
    EXPECT_EQ(warmAnimationFrames(fresh, 0, 10), 0u);
    EXPECT_EQ(counter.reads, before);
}

TEST_F(FrameStoreTest, AWarmUpCancelledMidwayReadsNoFurtherFrame) {
    const auto paths = writeFrames(10);
    // Declared before it is filled, so that the reader can reach the list it belongs to.
    std::shared_ptr<LazyAnimationFrames> frames;
    std::atomic<int> reads{0};
    frames = std::make_shared<LazyAnimationFrames>(
        pet_, paths, nullptr,
        [&](const std::filesystem::path& directory, const AnimationFrameResource& resource) {
            if (++reads == 3) {
                frames->cancelPreload(); // the view goes away during the third read
            }
            return readAnimationFrame(directory, resource);
        });
    // Cancelling does not break off the read that is going on. The third frame is finished and
    // counted, and the check before the fourth ends the pass.
    EXPECT_EQ(warmAnimationFrames(*frames, 0, 10), 3u);
    EXPECT_EQ(reads, 3);
}

TEST_F(FrameStoreTest, BackgroundWarmUpsFillTheCache) {
    const auto paths = writeFrames(120);
    // The default limit of 192 images has room for all 120 frames, so a frame missing below was
    // never loaded, not dropped.
    auto cache = std::make_shared<AnimationImageCache>();
    auto idle = std::make_shared<LazyAnimationFrames>(pet_, paths, cache);
    // Three lists over the same paths and cache, so they share keys but each carries its own
    // cancelled state.
    auto gaze = std::make_shared<LazyAnimationFrames>(pet_, paths, cache);
    auto cancelled = std::make_shared<LazyAnimationFrames>(pet_, paths, cache);
    cancelled->cancelPreload();
    {
        platform::DispatchQueue queue("test.warm-up", 2);
        startFirstFramesWarmUp(idle, queue);
        startPrefetchWarmUp(gaze, 100, queue);
        // A cancelled list and a list named twice are both accepted. Neither may load anything in
        // the gap checked at the end.
        startPreloadWarmUp({cancelled, idle, idle}, 72, queue);
    } // the queue drains before it goes away
    const auto cached = [&](int index) {
        // Looking up through idle also finds frames that gaze loaded, because the keys are the
        // same.
        return !cache->image(idle->resources()[index].key).isNull();
    };
    EXPECT_TRUE(cached(0));
    EXPECT_TRUE(cached(95));  // first frames: 0 … 95
    EXPECT_TRUE(cached(100)); // prefetch: 100 … 119, then 0 … 75
    EXPECT_TRUE(cached(119));
    EXPECT_TRUE(cached(75));
    // Frames 96 to 99 lie between the two ranges. The prefetch covers 96 frames from 100, which is
    // 20 up to the end and 76 from the start, so it stops at 75.
    EXPECT_FALSE(cached(96));
    EXPECT_FALSE(cached(99));
}

TEST_F(FrameStoreTest, RuntimeAnimationsKeepFrameRatesInBoundsAndReadNothing) {
    // Rates are kept between 1 and 120. A huge but finite 1e300 is capped at 120, whereas infinity
    // and NaN count as unusable and give 1.
    const std::pair<double, double> rates[] = {
        {12, 12},
        {0.5, 1},
        {0, 1},
        {-3, 1},
        {120, 120},
        {1000, 120},
        {1e300, 120},
        {std::numeric_limits<double>::quiet_NaN(), 1},
        {std::numeric_limits<double>::infinity(), 1},
    };
    for (const auto& [manifest, runtime] : rates) {
        EXPECT_DOUBLE_EQ(runtimeFramesPerSecond(manifest), runtime) << manifest;
    }

    auto cache = std::make_shared<AnimationImageCache>();
    // Neither file exists, so building the animation without a log line shows that no frame is
    // opened at this stage. The rate of 0.5 is raised to 1 on the way.
    AnimationSpec spec{std::nullopt, 0.5, true, {"missing/0.png", "missing/1.png"}, std::nullopt};
    platform::LogCapture capture;
    auto animation = makeRuntimeAnimation(spec, pet_, cache);
    ASSERT_TRUE(animation);
    EXPECT_DOUBLE_EQ(animation->fps, 1.0);
    EXPECT_TRUE(animation->loop);
    EXPECT_FALSE(animation->holdsLastFrame);
    EXPECT_EQ(animation->frames->frameCount(), 2u);
    EXPECT_EQ(animation->frames->cache(), cache);
    EXPECT_TRUE(capture.systemLines().empty());

    // An explicit value decides in both directions, even though this animation loops.
    spec.holdLastFrame = true;
    EXPECT_TRUE(makeRuntimeAnimation(spec, pet_, cache)->holdsLastFrame);
    spec.holdLastFrame = false;
    EXPECT_FALSE(makeRuntimeAnimation(spec, pet_, cache)->holdsLastFrame);
    // Without frames there is nothing to show, so no animation is made at all; callers have to
    // check for that.
    spec.frames.clear();
    EXPECT_FALSE(makeRuntimeAnimation(spec, pet_, cache));
}

} // namespace
} // namespace velvo
