// The action preview: how frames are chosen and paced, how they load (checked, lazily, within
// one memory limit), and how the view plays, pauses and falls back to a still picture. Ticks
// are driven by hand, so nothing here waits for the clock.
#include "library_window/action_preview_view.h"
#include "library_window/garden_progress_bar.h"
#include "library_window/preview_animation.h"
#include "library_window/preview_timing.h"

#include "platform/files.h"

#include <QColor>
#include <QImage>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>

namespace velvo {
namespace {

namespace fs = std::filesystem;

// One source rate with what both plans must make of it: the stride between kept frames, the rate
// left after that thinning, and the seconds between ticks.
struct PaceCase {
    const char* label;
    double fps;
    std::size_t stride;
    double loadedFPS;
    double interval;
};

class PreviewPaceTest : public ::testing::TestWithParam<PaceCase> {};

// The second plan is fed the first one's rate, not the source rate, so the two are checked as a
// chain: 30 fps loads every third frame at 10 fps, which then plays one frame each 0.1 s.
TEST_P(PreviewPaceTest, StrideRateAndInterval) {
    const PaceCase& c = GetParam();
    const PreviewLoadPlan load = previewLoadPlan(c.fps);
    EXPECT_EQ(load.stride, c.stride);
    EXPECT_DOUBLE_EQ(load.fps, c.loadedFPS);
    const PreviewPlayPlan play = previewPlayPlan(load.fps);
    // Loaded animations of real rates never exceed 12 fps: one frame per tick.
    if (c.loadedFPS <= maximumPreviewFramesPerSecond) {
        EXPECT_EQ(play.step, 1u);
    }
    EXPECT_DOUBLE_EQ(play.interval, c.interval);
}

// The stride is the rate over 12 rounded up: 13 / 12 is just above 1 and still gives 2, leaving
// 6.5 fps. Rates below 1, zero and NaN all end as 1 fps with stride 1. The huge rate shows the
// stride stopping at 1000000000, which leaves 1e291 fps, so there the interval is held at 1/12 s.
INSTANTIATE_TEST_SUITE_P(
    Rates, PreviewPaceTest,
    ::testing::Values(PaceCase{"fps24", 24, 2, 12, 1.0 / 12}, PaceCase{"fps30", 30, 3, 10, 0.1},
                      PaceCase{"fps13", 13, 2, 6.5, 1 / 6.5},
                      PaceCase{"fps12", 12, 1, 12, 1.0 / 12},
                      PaceCase{"fps60", 60, 5, 12, 1.0 / 12}, PaceCase{"fpsHalf", 0.5, 1, 1, 1},
                      PaceCase{"fpsZero", 0, 1, 1, 1},
                      PaceCase{"fpsNaN", std::numeric_limits<double>::quiet_NaN(), 1, 1, 1},
                      PaceCase{"fpsHuge", 1e300, 1000000000, 1e291, 1.0 / 12}),
    [](const auto& info) { return std::string(info.param.label); });

// Here the plan gets rates that no stride has thinned, so the step has to do the skipping: 30 / 12
// = 2.5 becomes 3, while the tick stays at 1/12 s.
TEST(PreviewPaceTest, FastAnimationsPlayedDirectlyAdvanceByTheirStep) {
    EXPECT_EQ(previewPlayPlan(24).step, 2u);
    EXPECT_EQ(previewPlayPlan(30).step, 3u);
    EXPECT_EQ(previewPlayPlan(18).step, 2u); // 1.5 rounds away from zero
    EXPECT_DOUBLE_EQ(previewPlayPlan(30).interval, 1.0 / 12);
}

// The index wraps by remainder instead of restarting at 0: after 4 comes 6 mod 5 = 1. As 2 and 5
// share no factor, five ticks show all five frames.
TEST(PreviewPaceTest, FiveFramesWithAStepOfTwo) {
    std::vector<std::size_t> shown;
    std::size_t index = 0;
    for (int tick = 0; tick < 6; ++tick) {
        index = nextPreviewFrameIndex(index, 2, 5);
        shown.push_back(index);
    }
    EXPECT_EQ(shown, (std::vector<std::size_t>{2, 4, 1, 3, 0, 2}));
    // With no frames there is nothing to take a remainder by, so the answer must be 0 whatever the
    // index was.
    EXPECT_EQ(nextPreviewFrameIndex(3, 1, 0), 0u);
}

// A pet directory with numbered frames of distinct colors.
class PreviewPetTest : public ::testing::Test {
protected:
    // Writes a real PNG and returns its path relative to the pet, the form a manifest uses. The
    // hue moves 37 degrees per index (0, 37, 74, ...), so one pixel is enough to tell which frame
    // a view shows.
    std::string frame(int index, int side = 16) {
        const std::string relative = "frames/" + std::to_string(index) + ".png";
        fs::create_directories(pet.path() / "frames");
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(QColor::fromHsv((index * 37) % 360, 200, 220));
        image.save(QString::fromStdString((pet.path() / relative).string()), "PNG");
        return relative;
    }
    // Describes a single action, "react"; all but its rate and frames stays at the defaults, which
    // the loop checks below rely on.
    PetManifest manifest(double fps, std::vector<std::string> frames) {
        PetManifest result;
        result.animations.emplace();
        AnimationSpec spec;
        spec.fps = fps;
        spec.frames = std::move(frames);
        (*result.animations)["react"] = spec;
        return result;
    }
    // Each test gets its own fixture, so decode counts and costs start from zero and no frame is
    // left over from another test.
    std::shared_ptr<PreviewFrameCache> cache = std::make_shared<PreviewFrameCache>(QSize(220, 250));
    platform::PrivateTemporaryDirectory pet{"velvo-preview-pet-"};
};

// At 24 fps the stride is 2, so frames 0, 2, ... 46 stay: 24 frames at 12 fps last the same two
// seconds as 48 at 24 fps.
TEST_F(PreviewPetTest, KeepsEveryStrideThFrameAndDecodesOnlyTheFirst) {
    std::vector<std::string> frames;
    for (int index = 0; index < 48; ++index) {
        frames.push_back(frame(index));
    }
    const auto animation = loadPreviewAnimation(pet.path(), manifest(24, frames), "react", cache);
    ASSERT_TRUE(animation);
    ASSERT_EQ(animation->frameCount(), 24u);
    EXPECT_EQ(animation->frames()[1], "frames/2.png");
    EXPECT_DOUBLE_EQ(animation->fps, 12);
    EXPECT_TRUE(animation->loop);
    EXPECT_FALSE(animation->holdsLastFrame);
    // This has to be read before any other frame is asked for, since asking would decode it and
    // raise the count.
    EXPECT_EQ(cache->decodeCount(), 1);
    EXPECT_FALSE(loadPreviewAnimation(pet.path(), manifest(24, frames), "sleep", cache));
}

// The outside picture is a valid PNG, so these entries can only be dropped because of their paths,
// not because decoding failed. At 4 fps the stride is 1, so thinning hides none of them either.
TEST_F(PreviewPetTest, PathsOutsideThePetOrThroughLinksAreLeftOut) {
    const std::string good = frame(0);
    platform::PrivateTemporaryDirectory outside("velvo-preview-outside-");
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    picture.save(QString::fromStdString((outside.path() / "x.png").string()), "PNG");
    fs::create_directory_symlink(outside.path(), pet.path() / "linked");
    fs::create_symlink(outside.path() / "x.png", pet.path() / "frames/link.png");

    const auto animation =
        loadPreviewAnimation(pet.path(),
                             manifest(4, {"../" + outside.path().filename().string() + "/x.png",
                                          (outside.path() / "x.png").string(), "linked/x.png",
                                          "frames/link.png", "", good, good}),
                             "react", cache);
    ASSERT_TRUE(animation);
    // The good frame is listed twice and stays twice: filtering does not remove repeats, which an
    // animation may use to hold a picture.
    EXPECT_EQ(animation->frames(), (std::vector<std::string>{good, good}));
    EXPECT_FALSE(loadPreviewAnimation(pet.path(), manifest(4, {"linked/x.png"}), "react", cache));
}

TEST_F(PreviewPetTest, FramesThatDoNotDecodeAreSkippedAndNoLoadableFrameGivesNone) {
    const std::string good = frame(1);
    std::ofstream(pet.path() / "frames/bad.png") << "not a picture";
    // The broken frame comes first, so loading has to go on past it until a frame decodes.
    const auto animation =
        loadPreviewAnimation(pet.path(), manifest(4, {"frames/bad.png", good}), "react", cache);
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->frames(), std::vector<std::string>{good});
    EXPECT_FALSE(loadPreviewAnimation(pet.path(), manifest(4, {"frames/bad.png"}), "react", cache));
}

// Twelve frames would need 196608 bytes and the limit is 49152, so 30 ticks, two and a half
// rounds, keep pushing frames out and decoding them again.
TEST_F(PreviewPetTest, DecodedFramesNeverCostMoreThanTheLimit) {
    // Twelve frames of 64 x 64 (16 KiB each) against a limit of three of them.
    auto small = std::make_shared<PreviewFrameCache>(QSize(220, 250), 3 * 64 * 64 * 4);
    std::vector<std::string> frames;
    for (int index = 0; index < 12; ++index) {
        frames.push_back(frame(index, 64));
    }
    const auto animation = loadPreviewAnimation(pet.path(), manifest(12, frames), "react", small);
    ASSERT_TRUE(animation);
    ActionPreviewView view;
    view.play(*animation);
    for (int tick = 0; tick < 30; ++tick) {
        view.tick();
        EXPECT_LE(small->totalCost(), small->costLimit());
    }
    // The peak also catches an excess inside a single tick, which the check after each tick would
    // miss.
    EXPECT_LE(small->peakCost(), small->costLimit());
    // Frames are shrunk to the preview's pixels: a big frame costs what the preview shows.
    auto shrinking = std::make_shared<PreviewFrameCache>(QSize(20, 25));
    // A 200 x 200 frame keeps its shape inside 20 x 25, so the width decides and the result is 20
    // x 20.
    EXPECT_EQ(shrinking->image(pet.path(), frame(40, 200)).size(), QSize(20, 20));
}

TEST_F(PreviewPetTest, ViewLoopsPausesKeepingItsFrameAndFallsBackToAStill) {
    std::vector<std::string> frames;
    for (int index = 0; index < 5; ++index) {
        frames.push_back(frame(index));
    }
    const auto animation = loadPreviewAnimation(pet.path(), manifest(6, frames), "react", cache);
    ASSERT_TRUE(animation);
    ActionPreviewView view;
    view.play(*animation);
    EXPECT_TRUE(view.isTimerRunning());
    ASSERT_TRUE(view.frameInterval());
    EXPECT_DOUBLE_EQ(*view.frameInterval(), 1.0 / 6);
    EXPECT_EQ(view.frameIndex(), 0u);
    view.tick();
    view.tick();
    EXPECT_EQ(view.frameIndex(), 2u);
    // Compares the picture itself, so an index that moves on without a new image being shown would
    // fail here.
    EXPECT_EQ(view.shownImage().pixelColor(4, 4), animation->image(2).pixelColor(4, 4));

    view.pause();
    EXPECT_FALSE(view.isTimerRunning());
    EXPECT_EQ(view.frameIndex(), 2u);
    view.resume();
    EXPECT_TRUE(view.isTimerRunning());
    // Resuming goes on from the paused frame: the next tick gives 3, not 1.
    view.tick();
    EXPECT_EQ(view.frameIndex(), 3u);

    QImage still(10, 10, QImage::Format_ARGB32);
    still.fill(Qt::blue);
    // Showing a still also drops the animation, which is why the resume below finds nothing to
    // play and starts no timer.
    view.showFallback(still);
    EXPECT_FALSE(view.isTimerRunning());
    EXPECT_FALSE(view.frames());
    EXPECT_FALSE(view.frameInterval());
    EXPECT_EQ(view.shownImage().pixelColor(1, 1), QColor(Qt::blue));
    view.resume();
    EXPECT_FALSE(view.isTimerRunning());
    view.showFallback(std::nullopt);
    EXPECT_TRUE(view.shownImage().isNull());
}

TEST_F(PreviewPetTest, OneFrameIsAStillAndAFrameThatStopsLoadingIsPassedOver) {
    const auto single = loadPreviewAnimation(pet.path(), manifest(8, {frame(0)}), "react", cache);
    ASSERT_TRUE(single);
    ActionPreviewView view;
    view.play(*single);
    EXPECT_FALSE(view.isTimerRunning());
    EXPECT_FALSE(view.frameInterval());
    EXPECT_FALSE(view.shownImage().isNull());

    // A new cache matters here: loading decodes only the first frame, so frame 1 must still be
    // read from disk when its turn comes, after the file is gone.
    const auto three =
        loadPreviewAnimation(pet.path(), manifest(8, {frame(0), frame(1), frame(2)}), "react",
                             std::make_shared<PreviewFrameCache>(QSize(220, 250)));
    ASSERT_TRUE(three);
    fs::remove(pet.path() / "frames/1.png");
    view.play(*three);
    // The tick tries frame 1, cannot load it and moves on to 2 at once, without showing an empty
    // picture.
    view.tick();
    EXPECT_EQ(view.frameIndex(), 2u);
    // Only frame 0 still loads once 2 goes too: the preview becomes a still.
    fs::remove(pet.path() / "frames/2.png");
    auto fresh =
        loadPreviewAnimation(pet.path(), manifest(8, {frame(0), "frames/1.png", "frames/2.png"}),
                             "react", std::make_shared<PreviewFrameCache>(QSize(220, 250)));
    ASSERT_TRUE(fresh);
    view.play(*fresh);
    // The search for a next frame comes round to 0 again, the frame already shown, so the timer
    // has no more use and stops.
    view.tick();
    EXPECT_FALSE(view.isTimerRunning());
    EXPECT_EQ(view.frameIndex(), 0u);
}

TEST(GardenProgressBarTest, FillFollowsTheClampedFraction) {
    EXPECT_DOUBLE_EQ(GardenProgressBar::fillWidth(416, 0), 0);
    EXPECT_DOUBLE_EQ(GardenProgressBar::fillWidth(416, 0.5), 208);
    EXPECT_DOUBLE_EQ(GardenProgressBar::fillWidth(416, 1), 416);
    EXPECT_DOUBLE_EQ(GardenProgressBar::fillWidth(416, 1.7), 416);
    EXPECT_DOUBLE_EQ(GardenProgressBar::fillWidth(416, -0.5), 0);
    // NaN needs its own rule, because comparisons with it are false and a plain clamp would let it
    // through.
    EXPECT_DOUBLE_EQ(GardenProgressBar::fillWidth(416, std::nan("")), 0);
    GardenProgressBar bar;
    // Setting by name reaches progress() only if the class declares a Qt property called
    // "progress"; otherwise Qt would just store a dynamic property beside it.
    bar.setProperty("progress", 0.25);
    EXPECT_DOUBLE_EQ(bar.progress(), 0.25);
}

} // namespace
} // namespace velvo
