/*
 * Works out playback steps as pure functions: each takes a snapshot of the state and returns what
 * should change, leaving the caller to apply it. decidePlay settles whether an action starts,
 * advancePlayback which frame is due, and decideTickPacing how long the clock may rest. Times for
 * frames are uptimes in seconds, while the limits on gaze and automatic actions are dates.
 */
#include "pet/playback_rules.h"

#include <algorithm>
#include <cmath>

namespace velvo {

PlayDecision decidePlay(const PlayRequest& request) {
    PlayDecision decision;
    const bool isIdle = request.action == idleActionID;
    if (!request.isLoaded) {
        decision.outcome = isIdle ? PlayOutcome::refused : PlayOutcome::playIdleInstead;
        return decision;
    }
    // The decision starts out as refused, so the early returns refuse; these two also leave the
    // gaze suppression as it was.
    if (!isIdle && request.holdsLastFrame && !request.userInitiated) {
        return decision;
    }
    if (!isIdle && request.action == request.currentAction &&
        !(request.userInitiated && request.isHoldingLastFrame)) {
        return decision;
    }

    // Set before the last refusal below, so an automatic action turned down there still ends the
    // gaze suppression. For idle, 12 frames at 30 fps last 0.4 s, which is raised to 0.5.
    if (isIdle && request.userInitiated) {
        const double playingTime = static_cast<double>(request.frameCount) / request.fps;
        decision.gazeOverrideSuppressedUntil =
            addingSeconds(request.now, std::max(playingTime, 0.5));
    } else if (!isIdle) {
        decision.gazeOverrideSuppressedUntil = distantPast;
    }

    if (!isIdle && !request.userInitiated &&
        (request.currentAction != idleActionID ||
         request.now < request.nextAutomaticActionAllowedAt)) {
        return decision;
    }

    decision.outcome = PlayOutcome::started;
    // Only a return from another action starts a new pause; asking for idle while idle leaves the
    // old time standing.
    if (isIdle && request.currentAction != idleActionID) {
        const double pause = std::clamp(request.automaticActionPause, minimumAutomaticActionPause,
                                        maximumAutomaticActionPause);
        decision.nextAutomaticActionAllowedAt = addingSeconds(request.now, pause);
    }
    // Idle asked for by the user starts a quarter of the way in, rounded down: frame 12 of 50.
    decision.frameIndex =
        isIdle && request.userInitiated ? static_cast<std::int64_t>(request.frameCount / 4) : 0;
    if (!isIdle) {
        decision.warmUp = request.isGazeAction ? PlayWarmUp::none : PlayWarmUp::firstFrames;
    } else if (request.currentAction != idleActionID) {
        decision.warmUp = PlayWarmUp::restingFrames;
    }
    return decision;
}

// Call it only when a frame is due, since even an early call moves one frame on. At 10 fps, frame
// 4 due at 2.0 and a tick at 2.25 give 2 skipped frames, 3 steps, frame 7 and a next time of 2.3.
// In a loop of 6 frames, 7 wraps to 1.
AdvanceStep advancePlayback(const AdvanceInput& input) {
    AdvanceStep step;
    const double interval = 1.0 / input.fps;
    const double late = std::max(0.0, input.nowUptime - input.nextFrameUptime);
    // Bounded so that a pet coming back after a very long pause cannot overflow the index.
    const double skipped = std::min(std::floor(late / interval), 1e12);
    const auto steps = static_cast<std::int64_t>(skipped) + 1;
    const auto count = static_cast<std::int64_t>(input.frameCount);
    std::int64_t target = input.frameIndex + steps;
    if (target >= count) {
        if (!input.loop && !input.holdsLastFrame) {
            step.outcome = AdvanceOutcome::returnToIdle;
            step.frameIndex = input.frameIndex;
            step.nextFrameUptime = input.nextFrameUptime;
            return step;
        }
        if (!input.loop) {
            step.outcome = AdvanceOutcome::holdLastFrame;
            step.frameIndex = count - 1;
            step.nextFrameUptime = input.nowUptime + interval;
            return step;
        }
        target %= count;
    }
    step.outcome = AdvanceOutcome::advanced;
    step.frameIndex = target;
    step.isPrefetchPoint = target % 48 == 0;
    step.nextFrameUptime = input.nextFrameUptime + interval * static_cast<double>(steps);
    // After a bounded skip or rounding the grid time may still lie in the past; the grid then
    // starts anew from now.
    if (step.nextFrameUptime <= input.nowUptime) {
        step.nextFrameUptime = input.nowUptime + interval;
    }
    return step;
}

double tickTimeStep(std::optional<double> lastTickUptime, double uptime) {
    if (!lastTickUptime) {
        return 1.0 / 60.0;
    }
    return std::clamp(uptime - *lastTickUptime, 1.0 / 240.0, 0.1);
}

TickPacing decideTickPacing(const TickPacingInput& input) {
    TickPacing pacing;
    const bool recentlyActive =
        input.secondsSinceActivity && *input.secondsSinceActivity < activityHoldSeconds;
    const bool polled = input.pointerWatch == PointerWatch::polled;
    if (input.isWalking || input.isPressed || (input.isPointerInside && polled) || recentlyActive) {
        return pacing;
    }
    pacing.everyRefresh = false;
    std::optional<double> petting = input.secondsUntilPetting;
    // An overdue petting would give a delay of 0 and tick again at once for as long as it is held
    // back.
    if (petting && *petting <= 0 && input.isPettingHeldBack) {
        petting = restingPollInterval;
    }
    std::optional<double> delay = input.secondsUntilNextFrame;
    for (const std::optional<double> other :
         {input.secondsUntilActionEnds, input.secondsUntilGazeReturns, petting,
          polled ? std::optional(restingPollInterval) : std::nullopt}) {
        // The earliest known time wins: a frame in 0.04 s and a poll in 0.1 s give 0.04.
        if (other && (!delay || *other < *delay)) {
            delay = other;
        }
    }
    if (delay) {
        pacing.restingDelay = std::max(*delay, 0.0);
    }
    return pacing;
}

} // namespace velvo
