/*
 * Checks the rules behind playback as plain functions: whether a requested action may start, how
 * far a tick moves the frame index, how long a time step counts, and when the next tick is needed.
 * Each takes the state and the current time as values and returns its decision, so no view, timer
 * or real clock takes part. The helpers request, advance and pacing build an ordinary starting
 * state, and the cases change the fields they are about. Expected times are offsets from kNow or
 * from an uptime of 100.
 */
#include "pet/playback_rules.h"

#include <gtest/gtest.h>

namespace velvo {
namespace {

const PetDate kNow = PetDate{} + std::chrono::hours(24 * 365 * 50);

// The baseline is a loaded action of 40 frames at 10 per second, which is 4 s of playing time. The
// pause of 2 s lies inside the permitted 1 to 3 s, so it comes through unchanged.
PlayRequest request(std::string_view action, bool user, std::string_view current = "idle") {
    PlayRequest r;
    r.action = action;
    r.userInitiated = user;
    r.isLoaded = true;
    r.fps = 10;
    r.frameCount = 40;
    r.currentAction = current;
    r.now = kNow;
    r.automaticActionPause = 2;
    return r;
}

struct PlayCase {
    const char* name;
    PlayRequest request;
    PlayOutcome outcome;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name on failure
// instead of the raw bytes of the struct.
void PrintTo(const PlayCase& c, std::ostream* out) {
    *out << c.name;
}

class DecidePlayTest : public ::testing::TestWithParam<PlayCase> {};

TEST_P(DecidePlayTest, Outcome) {
    EXPECT_EQ(decidePlay(GetParam().request).outcome, GetParam().outcome);
}

// The request is taken by value, so the change touches a copy and a variant can be built inside
// the table's initializer.
PlayRequest with(PlayRequest r, auto change) {
    change(r);
    return r;
}

// An action that is not loaded turns into idle, but idle itself is refused, as nothing is left to
// fall back to. Automatic starts give way to a running action, a pause or a held action; a user's
// start passes all three, yet does not restart the action already running. Idle is the exception
// and may restart over itself. The names become test names, so they must be unique and made of
// characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
    Requests, DecidePlayTest,
    ::testing::Values(
        PlayCase{"automaticFromIdle", request("walk", false), PlayOutcome::started},
        PlayCase{"notLoadedFallsBackToIdle",
                 with(request("dance", true), [](auto& r) { r.isLoaded = false; }),
                 PlayOutcome::playIdleInstead},
        PlayCase{"idleNotLoadedDoesNothing",
                 with(request("idle", false), [](auto& r) { r.isLoaded = false; }),
                 PlayOutcome::refused},
        PlayCase{"automaticRefusedForHeldAction",
                 with(request("propose", false), [](auto& r) { r.holdsLastFrame = true; }),
                 PlayOutcome::refused},
        PlayCase{"userMayStartHeldAction",
                 with(request("propose", true), [](auto& r) { r.holdsLastFrame = true; }),
                 PlayOutcome::started},
        PlayCase{"automaticNeverInterrupts", request("sleep", false, "walk"), PlayOutcome::refused},
        PlayCase{"userInterrupts", request("sleep", true, "walk"), PlayOutcome::started},
        PlayCase{"runningActionIsNotRestarted", request("walk", true, "walk"),
                 PlayOutcome::refused},
        PlayCase{"heldActionRestartsForUser",
                 with(request("propose", true, "propose"),
                      [](auto& r) {
                          // The first flag describes the action, the second the moment: it already
                          // sits on its last frame. This state lets the user restart the current
                          // action, which runningActionIsNotRestarted refuses.
                          r.holdsLastFrame = true;
                          r.isHoldingLastFrame = true;
                      }),
                 PlayOutcome::started},
        PlayCase{"heldActionDoesNotRestartAutomatically",
                 with(request("propose", false, "propose"),
                      [](auto& r) { r.isHoldingLastFrame = true; }),
                 PlayOutcome::refused},
        PlayCase{"automaticWithinPauseAfterRest",
                 with(request("walk", false),
                      [](auto& r) { r.nextAutomaticActionAllowedAt = addingSeconds(kNow, 0.5); }),
                 PlayOutcome::refused},
        PlayCase{"userIgnoresPause",
                 with(request("walk", true),
                      [](auto& r) { r.nextAutomaticActionAllowedAt = addingSeconds(kNow, 0.5); }),
                 PlayOutcome::started},
        PlayCase{"idleWhileIdleRestarts", request("idle", false), PlayOutcome::started}),
    [](const auto& info) { return std::string(info.param.name); });

// The start index is 40 / 4 = 10. Gaze is suppressed for the full 40 / 10 = 4 s, not just for the
// 30 frames left to play. Coming from walk also sets the pause before the next automatic action.
TEST(DecidePlay, UserIdleStartsAtAQuarterAndSuppressesGazeForItsPlayingTime) {
    const PlayDecision decision = decidePlay(request("idle", true, "walk"));
    EXPECT_EQ(decision.outcome, PlayOutcome::started);
    EXPECT_EQ(decision.frameIndex, 10);
    ASSERT_TRUE(decision.gazeOverrideSuppressedUntil);
    EXPECT_EQ(*decision.gazeOverrideSuppressedUntil, addingSeconds(kNow, 4.0));
    ASSERT_TRUE(decision.nextAutomaticActionAllowedAt);
    EXPECT_EQ(*decision.nextAutomaticActionAllowedAt, addingSeconds(kNow, 2.0));
    EXPECT_EQ(decision.warmUp, PlayWarmUp::restingFrames);
}

// Two frames at 10 per second play for only 0.2 s, so the lower limit of 0.5 s applies.
TEST(DecidePlay, ShortIdleSuppressesGazeHalfASecond) {
    PlayRequest r = request("idle", true);
    r.frameCount = 2;
    EXPECT_EQ(*decidePlay(r).gazeOverrideSuppressedUntil, addingSeconds(kNow, 0.5));
}

// A refusal can still carry a change of state: distantPast is a set value that ends the
// suppression, unlike an empty optional, which leaves it alone.
TEST(DecidePlay, RefusedAutomaticActionStillClearsGazeSuppression) {
    const PlayDecision decision = decidePlay(request("sleep", false, "walk"));
    EXPECT_EQ(decision.outcome, PlayOutcome::refused);
    ASSERT_TRUE(decision.gazeOverrideSuppressedUntil);
    EXPECT_EQ(*decision.gazeOverrideSuppressedUntil, distantPast);
}

// Idle was already playing, so this is no return to rest: the pause is not renewed and nothing
// needs warming up.
TEST(DecidePlay, AutomaticIdleLeavesGazeSuppressionAndStartsAtZero) {
    const PlayDecision decision = decidePlay(request("idle", false, "idle"));
    EXPECT_FALSE(decision.gazeOverrideSuppressedUntil);
    EXPECT_EQ(decision.frameIndex, 0);
    EXPECT_FALSE(decision.nextAutomaticActionAllowedAt);
    EXPECT_EQ(decision.warmUp, PlayWarmUp::none);
}

TEST(DecidePlay, WarmUps) {
    EXPECT_EQ(decidePlay(request("walk", true)).warmUp, PlayWarmUp::firstFrames);
    PlayRequest gaze = request("lookaround", true);
    gaze.isGazeAction = true;
    EXPECT_EQ(decidePlay(gaze).warmUp, PlayWarmUp::none);
}

// The values on both sides of the range check the clamping: 0 has to come out as at least 1 s and
// 9 as at most 3 s.
TEST(DecidePlay, PauseAfterRestStaysWithinOneToThreeSeconds) {
    for (double drawn : {0.0, 1.0, 2.5, 3.0, 9.0}) {
        PlayRequest r = request("idle", false, "react");
        r.automaticActionPause = drawn;
        const PetDate next = *decidePlay(r).nextAutomaticActionAllowedAt;
        EXPECT_GE(next, addingSeconds(kNow, 1.0));
        EXPECT_LE(next, addingSeconds(kNow, 3.0));
    }
}

// The frame is due exactly at the current time, so an unchanged input moves playback by one frame.
AdvanceInput advance(std::size_t count, std::int64_t index, bool loop, bool hold = false) {
    AdvanceInput input;
    input.fps = 10;
    input.loop = loop;
    input.holdsLastFrame = hold;
    input.frameCount = count;
    input.frameIndex = index;
    input.nextFrameUptime = 100;
    input.nowUptime = 100;
    return input;
}

// 0.35 s late at 0.1 s a frame is three whole intervals plus the frame that was due, so four
// frames. The next due time is 100 + 4 * 0.1, still on the original grid.
TEST(AdvancePlayback, LateTickSkipsFramesAndKeepsTheGrid) {
    AdvanceInput input = advance(40, 0, true);
    input.nowUptime = 100.35;
    const AdvanceStep step = advancePlayback(input);
    EXPECT_EQ(step.outcome, AdvanceOutcome::advanced);
    EXPECT_EQ(step.frameIndex, 4);
    EXPECT_NEAR(step.nextFrameUptime, 100.4, 1e-9); // 0.05 s after the tick
}

TEST(AdvancePlayback, OnTimeTickMovesOneFrame) {
    const AdvanceStep step = advancePlayback(advance(40, 3, true));
    EXPECT_EQ(step.frameIndex, 4);
    EXPECT_NEAR(step.nextFrameUptime, 100.1, 1e-9);
}

// 8 + 3 = 11, which wraps to 1 in a sequence of 10 frames.
TEST(AdvancePlayback, LoopWrapsAround) {
    AdvanceInput input = advance(10, 8, true);
    input.nowUptime = 100.25; // three frames due
    EXPECT_EQ(advancePlayback(input).frameIndex, 1);
}

TEST(AdvancePlayback, OnceOnlyActionReturnsToRest) {
    AdvanceInput input = advance(10, 8, false);
    input.nowUptime = 100.25;
    EXPECT_EQ(advancePlayback(input).outcome, AdvanceOutcome::returnToIdle);
}

// The index is cut from 11 to 9. The next time is counted from the tick, 100.25 + 0.1, and not
// from the grid, which would give 100.3.
TEST(AdvancePlayback, HeldActionStaysOnItsLastFrame) {
    AdvanceInput input = advance(10, 8, false, true);
    input.nowUptime = 100.25;
    const AdvanceStep step = advancePlayback(input);
    EXPECT_EQ(step.outcome, AdvanceOutcome::holdLastFrame);
    EXPECT_EQ(step.frameIndex, 9);
    EXPECT_NEAR(step.nextFrameUptime, 100.35, 1e-9);
}

// What counts is the index reached, not the one left: 47 moves to 48 and is a prefetch point, 48
// moves to 49 and is not.
TEST(AdvancePlayback, PrefetchPointsAreMultiplesOf48) {
    EXPECT_TRUE(advancePlayback(advance(100, 47, true)).isPrefetchPoint);
    EXPECT_FALSE(advancePlayback(advance(100, 48, true)).isPrefetchPoint);
    EXPECT_TRUE(advancePlayback(advance(48, 47, true)).isPrefetchPoint); // wraps to 0
}

TEST(AdvancePlayback, VeryLongPauseDoesNotOverflow) {
    AdvanceInput input = advance(7, 2, true);
    input.nowUptime = 1e15;
    const AdvanceStep step = advancePlayback(input);
    EXPECT_GE(step.frameIndex, 0);
    EXPECT_LT(step.frameIndex, 7);
    EXPECT_GT(step.nextFrameUptime, input.nowUptime);
}

// Without an earlier tick the step is 1/60 s. A stall of 2 s is cut to 0.1 s, so movement does not
// jump, and two ticks at the same moment still count 1/240 s. A gap in between, such as 0.02 s, is
// used as it is.
TEST(TickTimeStep, FirstTickStallsAndBursts) {
    EXPECT_DOUBLE_EQ(tickTimeStep(std::nullopt, 50), 1.0 / 60);
    EXPECT_DOUBLE_EQ(tickTimeStep(48.0, 50), 0.1);
    EXPECT_DOUBLE_EQ(tickTimeStep(50.0, 50), 1.0 / 240);
    EXPECT_DOUBLE_EQ(tickTimeStep(49.98, 50), 50 - 49.98);
}

struct PacingCase {
    const char* name;
    TickPacingInput input;
    bool everyRefresh;
    // None: no tick until something happens.
    std::optional<double> restingDelay;
};

void PrintTo(const PacingCase& c, std::ostream* out) {
    *out << c.name;
}

class TickPacingTest : public ::testing::TestWithParam<PacingCase> {};

TEST_P(TickPacingTest, Decision) {
    const TickPacing pacing = decideTickPacing(GetParam().input);
    EXPECT_EQ(pacing.everyRefresh, GetParam().everyRefresh);
    // The resting delay has no meaning while ticking at every refresh, so it is compared only for
    // a resting pet. The assertion on has_value comes first so that an empty optional is never
    // dereferenced.
    if (!GetParam().everyRefresh) {
        ASSERT_EQ(pacing.restingDelay.has_value(), GetParam().restingDelay.has_value());
        if (GetParam().restingDelay) {
            EXPECT_DOUBLE_EQ(*pacing.restingDelay, *GetParam().restingDelay);
        }
    }
}

// The next frame is 0.05 s away, sooner than the 0.1 s polling pace, so in the unchanged state the
// frame decides the delay.
TickPacingInput pacing(auto change) {
    TickPacingInput input;
    input.secondsUntilNextFrame = 0.05;
    change(input);
    return input;
}

// A resting delay is the nearest of the pending times, with an overdue one counted as 0. A polled
// pointer adds a ceiling of 0.1 s, so a frame 0.5 s away gives 0.1. Walking, pressing or recent
// activity overrides all this with ticks at every refresh; activity 0.3 s ago still counts, 1.5 s
// ago no longer does.
INSTANTIATE_TEST_SUITE_P(
    States, TickPacingTest,
    ::testing::Values(
        PacingCase{"restingWaitsForTheNextFrame", pacing([](auto&) {}), false, 0.05},
        PacingCase{"restingStillLooksAtThePointer",
                   pacing([](auto& i) { i.secondsUntilNextFrame = 0.5; }), false, 0.1},
        PacingCase{"overdueFrameTicksAtOnce",
                   pacing([](auto& i) { i.secondsUntilNextFrame = -0.2; }), false, 0},
        PacingCase{"timedActionEndingFirst",
                   pacing([](auto& i) { i.secondsUntilActionEnds = 0.02; }), false, 0.02},
        PacingCase{"walking", pacing([](auto& i) { i.isWalking = true; }), true, std::nullopt},
        PacingCase{"pressed", pacing([](auto& i) { i.isPressed = true; }), true, std::nullopt},
        PacingCase{"pointerInside", pacing([](auto& i) { i.isPointerInside = true; }), true,
                   std::nullopt},
        PacingCase{"justMoved", pacing([](auto& i) { i.secondsSinceActivity = 0.3; }), true,
                   std::nullopt},
        PacingCase{"movedLongAgo", pacing([](auto& i) { i.secondsSinceActivity = 1.5; }), false,
                   0.05},
        // A still picture (a held frame, a gaze frame in idle's place) needs no frame ticks;
        // a polled pointer still does.
        PacingCase{"stillPicturePolled", pacing([](auto& i) { i.secondsUntilNextFrame.reset(); }),
                   false, 0.1},
        PacingCase{"stillPictureAndTimedActionPolled", pacing([](auto& i) {
                       // With no frame pending, the action's end at 0.04 s comes before the 0.1 s
                       // look at the pointer.
                       i.secondsUntilNextFrame.reset();
                       i.secondsUntilActionEnds = 0.04;
                   }),
                   false, 0.04},
        // Where the desktop reports pointer motion, nothing but frames and timed actions wakes a
        // resting pet.
        PacingCase{"reportedPointerWaitsForTheNextFrame", pacing([](auto& i) {
                       // The same 0.5 s gives 0.1 for a polled pointer; a reported one lifts that
                       // ceiling.
                       i.pointerWatch = PointerWatch::reported;
                       i.secondsUntilNextFrame = 0.5;
                   }),
                   false, 0.5},
        PacingCase{"reportedPointerAndTimedAction", pacing([](auto& i) {
                       i.pointerWatch = PointerWatch::reported;
                       i.secondsUntilNextFrame.reset();
                       i.secondsUntilActionEnds = 6.5;
                   }),
                   false, 6.5},
        PacingCase{"reportedPointerGazeReturning", pacing([](auto& i) {
                       // The gaze's return is the only pending time here; if it were left out, no
                       // tick would come to end the gaze.
                       i.pointerWatch = PointerWatch::reported;
                       i.secondsUntilNextFrame.reset();
                       i.secondsUntilGazeReturns = 0.7;
                   }),
                   false, 0.7},
        PacingCase{"reportedPointerStillPicture", pacing([](auto& i) {
                       // Nothing is pending, so the delay is empty rather than 0, which would mean
                       // ticking at once.
                       i.pointerWatch = PointerWatch::reported;
                       i.secondsUntilNextFrame.reset();
                   }),
                   false, std::nullopt},
        // Resting on the pet, a reported pointer waits for the petting, and while a held button
        // keeps it back, looks again at the polling pace.
        PacingCase{"reportedPointerRestingOnThePet", pacing([](auto& i) {
                       // Unlike a polled pointer inside the pet, a reported one does not force
                       // ticks at every refresh. The petting at 0.3 s comes before the frame at
                       // 0.5 s.
                       i.pointerWatch = PointerWatch::reported;
                       i.isPointerInside = true;
                       i.secondsUntilNextFrame = 0.5;
                       i.secondsUntilPetting = 0.3;
                   }),
                   false, 0.3},
        PacingCase{"reportedPointerOnThePetPettingHeldBack", pacing([](auto& i) {
                       // An overdue time would normally give a delay of 0. While the petting is
                       // held back it stays overdue, and ticks would follow one another without a
                       // break, so the delay is 0.1 s instead.
                       i.pointerWatch = PointerWatch::reported;
                       i.isPointerInside = true;
                       i.secondsUntilNextFrame.reset();
                       i.secondsUntilPetting = -1.5;
                       i.isPettingHeldBack = true;
                   }),
                   false, 0.1},
        // Due while the tick that looked ran: the next tick pets at once.
        PacingCase{"reportedPointerOnThePetPettingJustDue", pacing([](auto& i) {
                       i.pointerWatch = PointerWatch::reported;
                       i.isPointerInside = true;
                       i.secondsUntilNextFrame.reset();
                       i.secondsUntilPetting = -0.002;
                   }),
                   false, 0},
        PacingCase{"pointerInsidePolledWithPettingAhead", pacing([](auto& i) {
                       // A polled pointer inside the pet needs ticks at every refresh, and a
                       // petting still ahead does not slow them down.
                       i.isPointerInside = true;
                       i.secondsUntilPetting = 0.3;
                   }),
                   true, std::nullopt},
        PacingCase{"reportedPointerJustMoved", pacing([](auto& i) {
                       // Recent motion brings back the refresh rate even where the pointer is
                       // reported.
                       i.pointerWatch = PointerWatch::reported;
                       i.secondsSinceActivity = 0.3;
                   }),
                   true, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velvo
