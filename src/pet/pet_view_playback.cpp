// Playback: the one way to start an action, the clock's tick that moves frames by elapsed time,
// and the warm-ups that read frames ahead of it.
#include "pet/pet_view.h"

#include "pet/behaviour_rules.h"
#include "pet/frame_warm_up.h"
#include "pet/pet_image_view.h"
#include "pet/playback_rules.h"

#include "pet/pet_workspace.h"

#include "platform/log.h"

#include <QEasingCurve>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

namespace velvo {

// Puts an action's frames on screen and moves them on by elapsed time. play gives decidePlay a
// snapshot of the view and applies its answer; tick then advances the frame, ends timed actions,
// steps a walk and runs the gaze and petting hooks. Last, updateTickPacing chooses what brings the
// next tick: the display clock, the resting timer or nothing. These steps share currentAction,
// frameIndex and nextFrameUptime, and isInsideTick_ tells play that the running tick will set the
// pacing itself. Pacing does nothing until startAnimationClock has run.
bool PetView::play(const std::string& action, bool userInitiated) {
    const auto found = sequences.find(action);
    PlayRequest request;
    request.action = action;
    request.userInitiated = userInitiated;
    request.isLoaded = found != sequences.end();
    if (request.isLoaded) {
        request.fps = found->second.fps;
        request.frameCount = found->second.frames->frameCount();
        request.holdsLastFrame = found->second.holdsLastFrame;
    }
    request.isGazeAction = gazeTracking && gazeTracking->action == action;
    request.currentAction = currentAction;
    request.isHoldingLastFrame = isHoldingLastFrame;
    request.now = now();
    request.nextAutomaticActionAllowedAt = nextAutomaticActionAllowedAt;
    request.automaticActionPause =
        random_->uniform(minimumAutomaticActionPause, maximumAutomaticActionPause);

    const PlayDecision decision = decidePlay(request);
    // Applied before the outcome is looked at, so a request that is refused or turned into idle
    // can still move the gaze suppression.
    if (decision.gazeOverrideSuppressedUntil) {
        gazeOverrideSuppressedUntil = *decision.gazeOverrideSuppressedUntil;
    }
    // Answers false even when idle starts, because the requested action did not. decidePlay must
    // not give this outcome for idle itself, or the call would repeat without end.
    if (decision.outcome == PlayOutcome::playIdleInstead) {
        play(std::string(idleActionID), false);
        return false;
    }
    if (decision.outcome != PlayOutcome::started) {
        return false;
    }

    // found is used unchecked from here on, so decidePlay may answer started only when isLoaded
    // was true.
    const RuntimeAnimation& animation = found->second;
    if (decision.nextAutomaticActionAllowedAt) {
        nextAutomaticActionAllowedAt = *decision.nextAutomaticActionAllowedAt;
    }
    // Each started action drops the end time of the one before, so a caller that wants a timed
    // action has to set actionEndsAt after play returns.
    actionEndsAt.reset();
    if (action != walkActionID) {
        walkTargetX.reset();
        walkTargetSceneX.reset();
        isMirrored = false;
        // Undoes a walk's mirroring.
        imageView->resetTransform();
    }
    const std::string previous = currentAction;
    currentAction = action;
    frameIndex = decision.frameIndex;
    isHoldingLastFrame = false;
    renderCurrentFrame("play:" + previous + "->" + action);
    // Runs after currentAction is set, since the release keeps the frames of whatever
    // currentAction names. Replaying the same action leaves the kept set as it was.
    if (previous != action) {
        releaseFramesOfOtherActions();
    }
    switch (decision.warmUp) {
    case PlayWarmUp::firstFrames:
        startFirstFramesWarmUp(animation.frames);
        break;
    case PlayWarmUp::restingFrames:
        preloadAnimationFramesInBackground();
        break;
    case PlayWarmUp::none:
        break;
    }
    // The first frame gets its full time: at 10 fps the next one is due 0.1 s from now.
    nextFrameUptime = uptime() + 1.0 / animation.fps;
    // Outside a tick the pet may be resting on a timer set for the previous action, so the pacing
    // has to be worked out again at once.
    if (!isInsideTick_) {
        updateTickPacing();
    }
    return true;
}

// Asks advancePlayback what is due and applies it. The next due time comes from that step, except
// on the return to idle, where play has already set it and it must not be overwritten.
void PetView::advanceFrame(double nowUptime) {
    const auto found = sequences.find(currentAction);
    if (found == sequences.end()) {
        return;
    }
    const RuntimeAnimation& animation = found->second;
    AdvanceInput input;
    input.fps = animation.fps;
    input.loop = animation.loop;
    input.holdsLastFrame = animation.holdsLastFrame;
    input.frameCount = animation.frames->frameCount();
    input.frameIndex = frameIndex;
    input.nextFrameUptime = nextFrameUptime;
    input.nowUptime = nowUptime;
    const AdvanceStep step = advancePlayback(input);
    switch (step.outcome) {
    case AdvanceOutcome::returnToIdle:
        play(std::string(idleActionID), false);
        return;
    case AdvanceOutcome::holdLastFrame:
        frameIndex = step.frameIndex;
        // The flag limits the log line to the first time the hold is reached. It also tells
        // secondsUntilNextPictureChange that no new picture is coming.
        if (!isHoldingLastFrame) {
            isHoldingLastFrame = true;
            platform::systemLog("animation " + currentAction +
                                " holds on its last frame, waiting for user interaction");
        }
        renderCurrentFrame("advance-hold");
        nextFrameUptime = step.nextFrameUptime;
        return;
    case AdvanceOutcome::advanced:
        break;
    }
    frameIndex = step.frameIndex;
    renderCurrentFrame("advance");
    // With gaze tracking on, preloadAnimationFramesInBackground warms the gaze action's frames
    // instead of idle's, so idle is not read ahead here either.
    if (step.isPrefetchPoint && !(currentAction == idleActionID && gazeTracking)) {
        startPrefetchWarmUp(animation.frames, static_cast<std::size_t>(frameIndex));
    }
    nextFrameUptime = step.nextFrameUptime;
}

void PetView::tick() {
    isInsideTick_ = true;
    const PetDate date = now();
    const double currentUptime = uptime();
    const double dt = tickTimeStep(lastTickUptime, currentUptime);
    lastTickUptime = currentUptime;

    // Frames come before the end time: if this step already returns to idle, play clears
    // actionEndsAt and the check below does not start idle a second time.
    if (nextFrameUptime <= currentUptime) {
        advanceFrame(currentUptime);
    }
    if (actionEndsAt && date >= *actionEndsAt) {
        // Cleared before play, which clears it only when the action starts; after a refusal the
        // expired time would otherwise fire again on the next tick.
        actionEndsAt.reset();
        play(std::string(idleActionID), false);
    }

    if (currentAction == walkActionID) {
        if (activeSceneIndex && walkTargetSceneX && !isDraggingPetInScene) {
            // Scene offsets are shares of the view's width, so points are divided by it. The
            // fallback 0.002 equals one point in a view 500 points wide. This step is taken per
            // tick, while the window's walk below scales with dt.
            const double step = width() > 0 ? sceneWalkStepPoints / width() : 0.002;
            const WalkStep walked = stepTowards(scenePetOffset.x, *walkTargetSceneX, step);
            scenePetOffset.x = walked.position;
            if (walked.arrived) {
                walkTargetSceneX.reset();
                layoutSceneAndPet();
                // Only the arrival stores the placement; the steps on the way just lay the pet
                // out.
                persistScenePetPlacement();
                play(std::string(idleActionID), false);
            } else {
                layoutSceneAndPet();
            }
        } else if (walkTargetX && petWindow() && !dragStartScreenPoint) {
            // The window's frame keeps fractions of a point (see exactPetWindowFrame), so steps
            // smaller than a pixel add up.
            const platform::Rect frame = *petWindowFrame();
            const WalkStep walked =
                stepTowards(frame.origin.x, *walkTargetX, dt * desktopWalkSpeed);
            setPetWindowOrigin({walked.position, frame.origin.y});
            if (walked.arrived) {
                walkTargetX.reset();
                play(std::string(idleActionID), false);
            }
        }
    }

    updateGazeTracking(dt);
    triggerPettedIfReady(date);
    isInsideTick_ = false;
    // Comes last because the steps above can change the action, the walk target and the end time
    // that the pacing reads.
    updateTickPacing();
}

// Forgets the last tick's time so that the long rest is not taken for elapsed time; tickTimeStep
// then sees a first tick.
void PetView::restingTick() {
    restingTickDueUptime_.reset();
    lastTickUptime.reset();
    tick();
}

void PetView::preloadAnimationFramesInBackground() {
    const std::string name = gazeTracking ? gazeTracking->action : std::string(idleActionID);
    const std::size_t limit = gazeTracking ? gazePreloadLimit : idlePreloadLimit;
    std::vector<std::shared_ptr<LazyAnimationFrames>> lists;
    if (const auto found = sequences.find(name); found != sequences.end()) {
        lists.push_back(found->second.frames);
    }
    if (!lists.empty()) {
        startPreloadWarmUp(std::move(lists), limit);
    }
}

// Gathers the resource keys of the kept actions and evicts every other key, so a frame shared by
// two actions stays as long as one of them is kept.
void PetView::releaseFramesOfOtherActions() {
    // Kept decoded: the action on screen and those the pet comes back to (idle, and the gaze
    // action that idle shows while the pointer is watched). Anything else is read again when it
    // next plays.
    std::unordered_set<std::string> kept;
    for (const std::string_view id :
         {std::string_view(currentAction), idleActionID,
          gazeTracking ? std::string_view(gazeTracking->action) : std::string_view()}) {
        if (const auto found = sequences.find(std::string(id)); found != sequences.end()) {
            for (const AnimationFrameResource& resource : found->second.frames->resources()) {
                kept.insert(resource.key);
            }
        }
    }
    animationImageCache->removeAllExcept(kept);
    imageView->forgetPreparedFramesButTheShownOne();
}

DisplaySynchronizedClock& PetView::animationClock() {
    if (!animationDisplayClock) {
        // The clock's callback holds a guarded pointer, so a call arriving after the view is gone
        // does nothing.
        QPointer<PetView> weakView(this);
        animationDisplayClock = std::make_unique<DisplaySynchronizedClock>([weakView] {
            if (weakView) {
                weakView->tick();
            }
        });
    }
    return *animationDisplayClock;
}

void PetView::startAnimationClock() {
    DisplaySynchronizedClock& clock = animationClock();
    // Both tick sources are stopped first, so calling this again restarts the pace instead of
    // leaving an old timer running beside the clock.
    clock.stop();
    restingTickTimer_.stop();
    restingTickDueUptime_.reset();
    animationClockStarted_ = true;
    lastActivityUptime_.reset();
    lastTickUptime.reset();
    if (const auto found = sequences.find(currentAction); found != sequences.end()) {
        // Counts from now, or the time spent stopped would make the current frame overdue at the
        // first tick.
        nextFrameUptime = uptime() + 1.0 / found->second.fps;
    }
    clock.startWithFallback();
}

// Clearing the started flag keeps a later play or pointer event from waking the ticks through
// updateTickPacing; only startAnimationClock sets it again.
void PetView::stopAnimationClock() {
    animationClockStarted_ = false;
    restingTickTimer_.stop();
    restingTickDueUptime_.reset();
    if (animationDisplayClock) {
        animationDisplayClock->stop();
    }
}

void PetView::noteTickActivity() {
    lastActivityUptime_ = uptime();
}

bool PetView::isTickingEveryRefresh() const {
    return animationDisplayClock && (animationDisplayClock->isRunningOnDisplayLink() ||
                                     animationDisplayClock->isRunningOnFallbackTimer());
}

// Collects the time left until each thing the pet waits for and lets decideTickPacing choose. At
// most one tick source is left running. A resting tick ends by coming back here, which is what
// arms the timer for the next one.
void PetView::updateTickPacing() {
    if (!animationClockStarted_ || tornDown_) {
        return;
    }
    if (statusItem) {
        // A hidden pet does not tick at all.
        stopAnimationClock();
        return;
    }
    const double current = uptime();
    platform::Workspace& workspace = petWorkspace();
    // A pet that follows the pointer with its eyes must notice the pointer moving.
    if (gazeTracking && currentAction == idleActionID) {
        const platform::Point pointer = workspace.pointerLocation();
        // The first look only records the position; without an earlier one there is no movement to
        // report.
        if (lastPacingPointer_ && !(pointer == *lastPacingPointer_)) {
            noteTickActivity();
        }
        lastPacingPointer_ = pointer;
    }
    TickPacingInput input;
    // A walk action without a target moves nothing, so it does not count as walking.
    input.isWalking = currentAction == walkActionID && (walkTargetX || walkTargetSceneX);
    input.isPressed = dragStartScreenPoint.has_value() || isDraggingPetInScene;
    input.isPointerInside = isMouseInside;
    if (lastActivityUptime_) {
        input.secondsSinceActivity = current - *lastActivityUptime_;
    }
    input.secondsUntilNextFrame = secondsUntilNextPictureChange(current);
    if (actionEndsAt) {
        input.secondsUntilActionEnds =
            std::chrono::duration_cast<PetSeconds>(*actionEndsAt - now()).count();
    }
    if (gazeTracking && currentAction == idleActionID) {
        const PetDate date = now();
        if (date < gazeOverrideSuppressedUntil) {
            input.secondsUntilGazeReturns =
                std::chrono::duration_cast<PetSeconds>(gazeOverrideSuppressedUntil - date).count();
        }
    }
    input.secondsUntilPetting = secondsUntilPettingReady(pettingInput(now()));
    input.isPettingHeldBack = isPettingHeldBack_;
    input.pointerWatch = workspace.pointerMotionReports() == platform::PointerMotionReports::events
                             ? PointerWatch::reported
                             : PointerWatch::polled;
    const TickPacing pacing = decideTickPacing(input);
    if (pacing.everyRefresh) {
        restingTickTimer_.stop();
        restingTickDueUptime_.reset();
        // Only on the change from resting: clearing lastTickUptime while the clock already runs
        // would make every tick a first tick.
        if (!isTickingEveryRefresh()) {
            // The gap since the last resting tick is no stall: the first tick at the display's
            // pace counts as a first tick, or a walk starting now would leap 8 points.
            lastTickUptime.reset();
            animationClock().startWithFallback();
        }
        return;
    }
    if (isTickingEveryRefresh()) {
        animationDisplayClock->stop();
    }
    // Nothing is due by itself, so no tick comes until play or pointer input sets the pacing
    // again.
    if (!pacing.restingDelay) {
        restingTickTimer_.stop();
        restingTickDueUptime_.reset();
        return;
    }
    // Rounded up, so that the tick does not come before the frame is due; a day at most, far
    // below the timer's limit.
    const double delay = std::min(*pacing.restingDelay, 86400.0);
    restingTickDueUptime_ = current + delay;
    // A delay of 0.0333 s is 33.3 ms and becomes 34 ms; the cap of 86400 s gives 86,400,000 ms,
    // which fits an int.
    restingTickTimer_.start(static_cast<int>(std::ceil(delay * 1000)));
}

// Empty means that no tick is needed for the picture's sake; a frame already overdue gives a
// negative number.
std::optional<double> PetView::secondsUntilNextPictureChange(double uptime) const {
    // A held last frame is only drawn again; so is a looping idle while the gaze frame stands
    // in its place (it stays there until another action plays, which draws anew).
    if (isHoldingLastFrame) {
        return std::nullopt;
    }
    if (currentAction == idleActionID && isShowingGazeFrame_) {
        const auto idle = sequences.find(currentAction);
        // Only a looping idle can be left waiting. One that does not loop still has an end to
        // reach, so its frames must go on being advanced.
        if (idle != sequences.end() && idle->second.loop) {
            return std::nullopt;
        }
    }
    return nextFrameUptime - uptime;
}

void PetView::updateTickPacingAfterInput() {
    // At every refresh the next tick sets the pacing anyway, and inside a tick its last step does.
    if (!isTickingEveryRefresh() && !isInsideTick_) {
        updateTickPacing();
    }
}

void PetView::desktopPointerMoved() {
    // While ticking at every refresh the next tick reads the pointer anyway; resting, the pacing
    // reads it now and starts the ticks when it moved.
    updateTickPacingAfterInput();
}

// A second call does nothing while the group exists. The view owns the group and the group owns
// both halves. The second half starts where the first ends, so the 2.7 s round repeats without a
// jump.
void PetView::startFallbackBob() {
    if (fallbackBob_) {
        return;
    }
    // Up and down between -3 and 7 points, 1.35 s each way, for ever.
    auto* group = new QSequentialAnimationGroup(this);
    for (const auto& [from, to] : {std::pair{-3.0, 7.0}, std::pair{7.0, -3.0}}) {
        auto* half = new QVariantAnimation(group);
        half->setStartValue(from);
        half->setEndValue(to);
        half->setDuration(1350);
        half->setEasingCurve(QEasingCurve::InOutSine);
        QObject::connect(half, &QVariantAnimation::valueChanged, this,
                         [this](const QVariant& value) { setFallbackBobOffset(value.toDouble()); });
        group->addAnimation(half);
    }
    group->setLoopCount(-1);
    group->start();
    fallbackBob_ = group;
}

void PetView::setFallbackBobOffset(double points) {
    // Skips the layout when the value has not changed. The layout rounds the offset to whole
    // pixels, so 2.4 raises the picture by 2.
    if (points != fallbackBobOffset_) {
        fallbackBobOffset_ = points;
        layoutSceneAndPet();
    }
}

bool PetView::isFallbackBobRunning() const {
    return fallbackBob_ != nullptr;
}

} // namespace velvo
