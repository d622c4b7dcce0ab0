// Playback of a real pet view on Qt's offscreen platform, with a clock the test moves.
#include "pet/pet_image_view.h"
#include "pet/pet_view.h"
#include "pet/pet_window.h"
#include "support/pet_pack_fixture.h"
#include "support/wait.h"

#include "platform/log.h"

#include <gtest/gtest.h>

namespace velvo {
namespace {

using namespace std::chrono_literals;
using testing::PetPackFixture;

// Every test starts from its own pack of frame files and a view that reads its time from the
// manual clock, so playback moves when a test advances that clock and ticks, not with wall time.
// Tests also set the view's fields directly to reach a state quickly, such as frame 8 without
// ticking there.
class PetViewPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        nlohmann::json animations;
        animations["idle"] = PetPackFixture::animation(pack.writeFrames("idle", 8), 10, true);
        animations["react"] = PetPackFixture::animation(pack.writeFrames("react", 10), 10, false);
        // The extra flag makes propose hold its last frame; react, otherwise built alike, goes
        // back to rest.
        animations["propose"] =
            PetPackFixture::animation(pack.writeFrames("propose", 10), 10, false, true);
        animations["walk"] = PetPackFixture::animation(pack.writeFrames("walk", 4), 8, true);
        // Half a frame per second lies below the lowest rate the view plays at;
        // SlowFrameRateIsRaisedToOne depends on it.
        animations["sleep"] = PetPackFixture::animation(pack.writeFrames("sleep", 4), 0.5, true);
        pack.writeManifest({{"name", "测试"}, {"animations", animations}});
        view = makeView();
        view->loadAnimationFrames();
    }

    std::unique_ptr<PetView> makeView() {
        return std::make_unique<PetView>(platform::Rect{{0, 0}, {200, 200}}, pack.directory(),
                                         nullptr, nullptr, clock);
    }

    // Moves the clock on and lets the view tick once.
    void tickAfter(double seconds) {
        clock->advance(seconds);
        view->tick();
    }

    // Needed once a window has been given the view: after release() the fixture's pointer is null
    // and tickAfter would dereference it.
    void tickAfterOn(PetView& target, double seconds) {
        clock->advance(seconds);
        target.tick();
    }

    // Members are destroyed in reverse order, so the view goes first, while the pack whose
    // directory it was given still exists.
    PetPackFixture pack;
    std::shared_ptr<ManualPetTimeSource> clock = std::make_shared<ManualPetTimeSource>();
    std::unique_ptr<PetView> view;
};

// The first change is due at 0.1 s and the tick comes 0.35 s later. That is one due frame plus
// three whole intervals, so the index goes to 4. The next due time is 0.1 + 4 * 0.1 = 0.5 s, not
// 0.1 s after the late tick.
TEST_F(PetViewPlaybackTest, LateTickSkipsFramesAndStaysOnTheGrid) {
    ASSERT_TRUE(view->play("idle", false));
    EXPECT_EQ(view->frameIndex, 0);
    const double started = clock->uptime();
    EXPECT_NEAR(view->nextFrameUptime, started + 0.1, 1e-9);
    tickAfter(0.45); // 0.35 s after the first frame was due
    EXPECT_EQ(view->frameIndex, 4);
    EXPECT_NEAR(view->nextFrameUptime, started + 0.5, 1e-9);
}

TEST_F(PetViewPlaybackTest, TicksBeforeTheFrameIsDueChangeNothing) {
    view->play("idle", false);
    tickAfter(0.05);
    EXPECT_EQ(view->frameIndex, 0);
    tickAfter(0.06);
    EXPECT_EQ(view->frameIndex, 1);
}

TEST_F(PetViewPlaybackTest, LoopingActionWrapsAround) {
    view->play("idle", false);
    for (int i = 0; i < 8; ++i) {
        tickAfter(0.1);
    }
    EXPECT_EQ(view->currentAction, "idle");
    EXPECT_EQ(view->frameIndex, 0);
}

// Three frames on from 8 would be 11, past the last index 9. An action that neither loops nor
// holds then gives way to idle at frame 0.
TEST_F(PetViewPlaybackTest, OnceOnlyActionReturnsToRest) {
    view->play("idle", false);
    ASSERT_TRUE(view->play("react", true));
    view->frameIndex = 8;
    tickAfter(0.3); // three frames due
    EXPECT_EQ(view->currentAction, "idle");
    EXPECT_EQ(view->frameIndex, 0);
}

TEST_F(PetViewPlaybackTest, HeldActionStaysOnItsLastFrameAndLogsOnce) {
    platform::LogCapture log;
    view->play("idle", false);
    ASSERT_TRUE(view->play("propose", true));
    view->frameIndex = 8;
    tickAfter(0.3);
    EXPECT_EQ(view->currentAction, "propose");
    EXPECT_EQ(view->frameIndex, 9);
    EXPECT_TRUE(view->isHoldingLastFrame);
    // Further due frames must neither move the index nor log again: the hold is reported on
    // entering it, not on each tick.
    for (int i = 0; i < 5; ++i) {
        tickAfter(0.1);
    }
    EXPECT_EQ(view->frameIndex, 9);
    int holdLines = 0;
    for (const std::string& line : log.systemLines()) {
        holdLines += line == "Velvo: animation propose holds on its last frame, waiting for user "
                             "interaction";
    }
    EXPECT_EQ(holdLines, 1);
    // Only the user restarts it.
    EXPECT_FALSE(view->play("propose", false));
    EXPECT_TRUE(view->play("propose", true));
    EXPECT_EQ(view->frameIndex, 0);
    EXPECT_FALSE(view->isHoldingLastFrame);
}

TEST_F(PetViewPlaybackTest, HeldActionIsNeverStartedAutomatically) {
    view->play("idle", false);
    EXPECT_FALSE(view->play("propose", false));
    EXPECT_EQ(view->currentAction, "idle");
}

TEST_F(PetViewPlaybackTest, AutomaticStartsNeverInterruptAndWaitAfterRest) {
    view->play("idle", false);
    ASSERT_TRUE(view->play("walk", true));
    EXPECT_FALSE(view->play("sleep", false));
    EXPECT_FALSE(view->play("walk", true)); // a running action is not restarted
    EXPECT_EQ(view->currentAction, "walk");

    // Going back to idle may interrupt even as an automatic start, and it opens the pause before
    // the next automatic action.
    ASSERT_TRUE(view->play("idle", false));
    // The pause lasts between 1 and 3 s. 0.9 s is short of the smallest and 0.9 + 2.2 = 3.1 s is
    // past the largest, so both checks hold whatever length was drawn.
    clock->advance(0.9);
    EXPECT_FALSE(view->play("sleep", false)); // within the pause after coming back to rest
    clock->advance(2.2);
    EXPECT_TRUE(view->play("sleep", false));
}

TEST_F(PetViewPlaybackTest, UserStartInterruptsAndClearsTimedEnd) {
    view->play("idle", false);
    view->play("walk", true);
    // State that belongs to the walk, set by hand. Left in place, its end time would send react
    // back to rest early. Mirroring is kept both in the view and in its image view, so both have
    // to be reset.
    view->actionEndsAt = addingSeconds(clock->now(), 5);
    view->walkTargetX = 300;
    view->isMirrored = true;
    view->imageView->setMirrored(true);
    ASSERT_TRUE(view->play("react", true));
    EXPECT_FALSE(view->actionEndsAt);
    EXPECT_FALSE(view->walkTargetX);
    EXPECT_FALSE(view->isMirrored);
    EXPECT_FALSE(view->imageView->isMirrored());
}

TEST_F(PetViewPlaybackTest, TimedActionEndsAndReturnsToRest) {
    view->play("idle", false);
    view->play("walk", true);
    // The ticks fall at 0.5 s and 1.1 s, on either side of the end. Walk loops, so its frames
    // alone would not bring it to a stop.
    view->actionEndsAt = addingSeconds(clock->now(), 1);
    tickAfter(0.5);
    EXPECT_EQ(view->currentAction, "walk");
    tickAfter(0.6);
    EXPECT_EQ(view->currentAction, "idle");
    EXPECT_FALSE(view->actionEndsAt);
}

TEST_F(PetViewPlaybackTest, UserIdleStartsAtAQuarter) {
    view->play("walk", true);
    ASSERT_TRUE(view->play("idle", true));
    EXPECT_EQ(view->frameIndex, 2); // 8 frames / 4
    // One full round of idle: 8 frames at 10 per second.
    EXPECT_EQ(view->gazeOverrideSuppressedUntil, addingSeconds(clock->now(), 0.8));
}

TEST_F(PetViewPlaybackTest, UnknownActionPlaysIdle) {
    view->play("walk", true);
    // False means that the requested action did not start, not that nothing changed.
    EXPECT_FALSE(view->play("dance", true));
    EXPECT_EQ(view->currentAction, "idle");
}

TEST_F(PetViewPlaybackTest, SlowFrameRateIsRaisedToOne) {
    EXPECT_DOUBLE_EQ(view->sequences.at("sleep").fps, 1.0);
}

TEST_F(PetViewPlaybackTest, FirstFrameIsDrawnAtOnceAndUnchangedFramesAreNotRedrawn) {
    view->play("walk", true);
    EXPECT_EQ(view->lastRenderedFrameKey, "walk:0");
    // Qt's cacheKey identifies the picture's contents, so an equal key later shows that the image
    // was not replaced.
    const qint64 shown = view->imageView->image().cacheKey();
    EXPECT_FALSE(view->imageView->image().isNull());
    EXPECT_EQ(view->displayFrame("walk", view->sequences.at("walk"), 0), "walk:0:unchanged");
    EXPECT_EQ(view->imageView->image().cacheKey(), shown);
    EXPECT_EQ(view->displayFrame("walk", view->sequences.at("walk"), 1), "walk:1");
    EXPECT_NE(view->imageView->image().cacheKey(), shown);
}

TEST_F(PetViewPlaybackTest, AnotherActionLetsTheFramesOfTheLastOneGo) {
    const auto cached = [&](const std::string& action, std::size_t index) {
        const auto& frames = *view->sequences.at(action).frames;
        return !view->animationImageCache->image(frames.resources().at(index).key).isNull();
    };
    view->play("idle", false);
    ASSERT_TRUE(view->play("walk", true));
    // Each walk frame shown and drawn once: four prepared pictures.
    for (std::int64_t index = 0; index < 4; ++index) {
        view->displayFrame("walk", view->sequences.at("walk"), index);
        (void)view->imageView->grab();
    }
    EXPECT_EQ(view->imageView->preparedFrames().count(), 4u);
    // Drawn again, a frame is not prepared anew.
    (void)view->imageView->grab();
    EXPECT_EQ(view->imageView->preparedFrames().count(), 4u);
    // The walk's own warm-up is over once it no longer holds the walk's frame list.
    ASSERT_TRUE(
        testing::waitFor(30s, [&] { return view->sequences.at("walk").frames.use_count() == 1; }));
    // The wait above matters for the checks after react starts: a warm-up still running could put
    // walk frames back into the cache once they had been dropped.
    for (std::size_t index = 0; index < 4; ++index) {
        ASSERT_TRUE(cached("walk", index)) << index;
    }

    ASSERT_TRUE(view->play("react", true));
    for (std::size_t index = 0; index < 4; ++index) {
        EXPECT_FALSE(cached("walk", index)) << index;
    }
    EXPECT_TRUE(cached("idle", 0)) << "the resting action stays";
    EXPECT_TRUE(cached("react", 0));
    // Only the shown react frame's picture is left.
    EXPECT_EQ(view->imageView->preparedFrames().count(), 1u);
    (void)view->imageView->grab();
    EXPECT_EQ(view->imageView->preparedFrames().count(), 1u);
}

TEST_F(PetViewPlaybackTest, StartingTheClockTwiceLeavesOneRunning) {
    view->play("idle", false);
    view->startAnimationClock();
    view->startAnimationClock();
    // Hides the fixture's manual clock. The reference is used again after tearDown, which
    // therefore has to stop this clock without destroying it.
    DisplaySynchronizedClock& clock = view->animationClock();
    // Two unequal flags mean exactly one driver is running; the test accepts either.
    EXPECT_NE(clock.isRunningOnDisplayLink(), clock.isRunningOnFallbackTimer());
    EXPECT_FALSE(view->lastTickUptime);
    view->tearDown();
    EXPECT_FALSE(clock.isRunningOnDisplayLink());
    EXPECT_FALSE(clock.isRunningOnFallbackTimer());
}

TEST_F(PetViewPlaybackTest, TeardownCancelsWarmUps) {
    view->play("idle", false);
    // A second owner keeps the frame list alive after the view is gone, so its cancelled flag can
    // still be read.
    auto frames = view->sequences.at("idle").frames;
    view.reset();
    EXPECT_TRUE(frames->isPreloadCancelled());
}

TEST_F(PetViewPlaybackTest, ARestingPetTicksAtItsFrameTimesNotAtEveryRefresh) {
    view->play("idle", false);
    view->startAnimationClock();
    // The clock starts at the refresh rate; the first tick works out that idle can wait for its
    // next frame.
    EXPECT_TRUE(view->isTickingEveryRefresh());
    view->tick();
    EXPECT_FALSE(view->isTickingEveryRefresh());
    EXPECT_TRUE(view->isAnimationClockStarted());

    // A walk needs every refresh.
    view->play("walk", true);
    view->walkTargetX = 500;
    view->tick();
    EXPECT_TRUE(view->isTickingEveryRefresh());

    // Activity keeps the refresh-rate ticks for a moment.
    view->play("idle", true);
    view->noteTickActivity();
    view->tick();
    EXPECT_TRUE(view->isTickingEveryRefresh());
    tickAfter(1.5);
    EXPECT_FALSE(view->isTickingEveryRefresh());

    view->stopAnimationClock();
    EXPECT_FALSE(view->isAnimationClockStarted());
    // A direct tick on a stopped clock must not set it going again through the pacing decision.
    view->tick();
    EXPECT_FALSE(view->isTickingEveryRefresh());
}

TEST_F(PetViewPlaybackTest, WindowWalkMovesByFractionsOfAPixelAndArrives) {
    PetWindow window({{300, 200}, {200, 200}});
    // The fixture gives up ownership here and its view is null from now on, so the loop below
    // ticks through walker.
    PetView* walker = view.release();
    window.setContentView(walker);
    const int startX = window.geometry().x();
    walker->play("idle", false);
    ASSERT_TRUE(walker->play("walk", true));
    // Ten points at 0.35 each take at most 29 steps, which leaves room within the 40 rounds of the
    // loop. The loop ends early once arrival has switched the action to idle.
    walker->walkTargetX = startX - 10;
    // At 240 Hz a step is 0.35 points: less than a pixel, yet the walk must get there.
    for (int i = 0; i < 40 && walker->currentAction == "walk"; ++i) {
        clock->advance(1.0 / 240);
        walker->tick();
    }
    EXPECT_EQ(window.geometry().x(), startX - 10);
    EXPECT_EQ(walker->currentAction, "idle");
    EXPECT_FALSE(walker->walkTargetX);
}

TEST_F(PetViewPlaybackTest, WindowWalkStopsWhileThePetIsPressed) {
    PetWindow window({{300, 200}, {200, 200}});
    PetView* walker = view.release();
    window.setContentView(walker);
    const int startX = window.geometry().x();
    walker->play("walk", true);
    walker->walkTargetX = startX + 50;
    // A drag start point marks the pet as pressed. At 0.35 * 240 = 84 points a second, the ten
    // ticks would otherwise carry the window about 14 points.
    walker->dragStartScreenPoint = platform::Point{1, 1};
    for (int i = 0; i < 10; ++i) {
        tickAfterOn(*walker, 1.0 / 60);
    }
    EXPECT_EQ(window.geometry().x(), startX);
}

} // namespace
} // namespace velvo
