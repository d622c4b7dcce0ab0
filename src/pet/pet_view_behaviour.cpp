// The behaviour engine: the behaviour timer and its weighted pick, the actions the user picks,
// sleep, walks on the desktop and in a scene, mirroring and petting.
#include "pet/local_hour.h"
#include "pet/pet_image_view.h"
#include "pet/pet_settings.h"
#include "pet/pet_view.h"
#include "pet/pet_workspace.h"
#include "pet/playback_rules.h"

#include <QTimer>

namespace velvo {

// Being static, the count and the time outlive a view: the next pet shown starts with the timer
// interval and the petting rule where the previous view left them.
int PetView::sessionPettedCount = 0;
std::optional<PetDate> PetView::sessionLastPettedAt;

bool PetView::isAutomaticallyPlayable(const std::string& action) const {
    const auto found = sequences.find(action);
    return found != sequences.end() && !found->second.holdsLastFrame;
}

void PetView::setQuietMode(bool on) {
    isQuietMode = on;
    PetSettings::standard().setQuietMode(on);
}

// Replaces a running timer, so the countdown begins afresh. The interval is worked out here once
// from the petting count; a later change of the count has no effect until this is called again.
void PetView::startAutonomousBehavior() {
    behaviorTimer.reset();
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(static_cast<int>(behaviorTimerInterval(sessionPettedCount) * 1000));
    QPointer<PetView> weakView(this);
    // Qt's timers keep firing while a menu is open or a window is dragged.
    QObject::connect(timer.get(), &QTimer::timeout, this, [weakView] {
        if (weakView) {
            weakView->behaviorTimerFired();
        }
    });
    timer->start();
    behaviorTimer = std::move(timer);
}

// Gathers the state into plain values and lets the rule decide. Smart behaviour goes in as a
// callback, so it runs only if the rule calls it, and it gets the same instant as the rule.
void PetView::behaviorTimerFired() {
    const PetDate date = now();
    BehaviorFiringInput input;
    input.quietMode = isQuietMode;
    input.pressInProgress = dragStartScreenPoint.has_value();
    input.now = secondsSince1970(date);
    input.nextAutomaticActionAllowedAt = secondsSince1970(nextAutomaticActionAllowedAt);
    input.smartEnabled = isSmartBehaviorEnabled;
    input.currentActionIsIdle = currentAction == idleActionID;
    input.lastAmbientActionAt = secondsSince1970(lastAmbientActionAt);
    const BehaviorFiring firing =
        decideBehaviorFiring(input, [this, date] { return performSmartBehavior(date); });
    if (firing == BehaviorFiring::autonomousPick) {
        // Stamped before the pick, so the firing counts as an ambient action even when the table
        // is empty or the walk finds no room.
        lastAmbientActionAt = date;
        performAutonomousBehavior();
    }
}

void PetView::performAutonomousBehavior() {
    const bool night = isNightHour(localHour(now()));
    const std::vector<WeightedAction> table = autonomousActionTable(
        [this](const std::string& id) { return isAutomaticallyPlayable(id); }, night);
    if (table.empty()) {
        return;
    }
    // The draw spans the sum of the weights, so they need not add up to 1: weights 3 and 1 give a
    // draw between 0 and 4.
    const double r = random_->uniform(0, totalWeight(table));
    const std::optional<std::string> picked = pickWeightedAction(table, r);
    if (!picked) {
        return;
    }
    if (*picked == walkActionID) {
        beginWalk(false);
    } else if (*picked == "sleep") {
        beginSleep(std::nullopt, false);
    } else {
        play(*picked, false);
    }
}

// Only asks that the action is loaded, so the user can also start actions that hold their last
// frame, which the automatic picks leave out.
void PetView::playUserAction(const std::string& action) {
    if (!sequences.count(action)) {
        return;
    }
    if (action == "sleep") {
        beginSleep(std::nullopt, true);
    } else if (action == walkActionID) {
        beginWalk(true);
    } else if (action == "pickup") {
        if (play("pickup", true)) {
            QPointer<PetView> weakView(this);
            QTimer::singleShot(1500, this, [weakView] {
                // After 1.5 seconds the pet may be doing something else; landing then would cut
                // that action off.
                if (!weakView || weakView->currentAction != "pickup") {
                    return;
                }
                weakView->play(weakView->sequences.count("land") ? "land" : "idle", true);
            });
        }
    } else {
        play(action, true);
    }
}

bool PetView::playFirstAvailable(const std::vector<std::string>& actions) {
    for (const std::string& action : actions) {
        if (isAutomaticallyPlayable(action)) {
            // The first playable action settles the result: if play refuses it, the later ones are
            // not tried.
            return play(action, false);
        }
    }
    return false;
}

void PetView::beginSleep(std::optional<double> duration, bool userInitiated) {
    if (!sequences.count("sleep") || !play("sleep", userInitiated)) {
        return;
    }
    const PetDate date = now();
    // Set only once play has accepted the sleep. A given duration wins, even zero; without one the
    // local hour decides. A duration of 600 begun at 22:00 ends at 22:10.
    actionEndsAt =
        addingSeconds(date, duration ? *duration : sleepDurationForHour(localHour(date)));
}

// Picks a target first, then starts the action. In a scene the pet's offset inside the view is
// what walks; on the desktop it is the window's left edge, hence the two separate targets.
void PetView::beginWalk(bool userInitiated) {
    if (!sequences.count(std::string(walkActionID))) {
        return;
    }
    if (activeSceneIndex) {
        const auto range = sceneWalkRange(width(), height(), scenePetScale);
        if (!range) {
            return;
        }
        const double current = scenePetOffset.x;
        const double target = walkTarget(*range, current, random_->uniform(range->lo, range->hi),
                                         sceneWalkMinimumDistance);
        // The picture is flipped only for a walk to the left: from 400 to 250 it is mirrored, from
        // 250 to 400 it is not.
        setMirrored(target < current);
        walkTargetSceneX = target;
    } else {
        const auto frame = petWindowFrame();
        const auto screen = petWindowScreen();
        if (!frame || !screen) {
            return;
        }
        const auto range = desktopWalkRange(screen->visibleFrame.minX(),
                                            screen->visibleFrame.maxX(), frame->width());
        if (!range) {
            return;
        }
        const double current = frame->minX();
        const double target = walkTarget(*range, current, random_->uniform(range->lo, range->hi),
                                         desktopWalkMinimumDistance);
        setMirrored(target < current);
        walkTargetX = target;
    }
    // The target and the mirroring were set before play could refuse, so a refusal has to undo
    // them.
    if (!play(std::string(walkActionID), userInitiated)) {
        walkTargetX.reset();
        walkTargetSceneX.reset();
        isMirrored = false;
        imageView->resetTransform();
    }
}

void PetView::setMirrored(bool mirrored) {
    isMirrored = mirrored;
    imageView->setMirrored(mirrored);
}

PettingInput PetView::pettingInput(PetDate date) const {
    PettingInput input;
    input.mouseInside = isMouseInside;
    input.pressInProgress = dragStartScreenPoint.has_value();
    input.pettedLoaded = sequences.count("petted") > 0;
    if (hoverStationarySince) {
        input.hoverStationarySince = secondsSince1970(*hoverStationarySince);
    }
    if (sessionLastPettedAt) {
        input.sessionLastPettedAt = secondsSince1970(*sessionLastPettedAt);
    }
    input.now = secondsSince1970(date);
    return input;
}

// Held back means the wait was over but a button was down or play refused. The hover start is then
// kept, so a later call can pet without a new wait.
void PetView::triggerPettedIfReady(PetDate date) {
    isPettingHeldBack_ = false;
    // Cheap checks first: the pressed buttons are asked of the desktop only when all else holds.
    if (!isMouseInside || dragStartScreenPoint || !sequences.count("petted") ||
        !hoverStationarySince) {
        return;
    }
    if (!pettingReady(pettingInput(date))) {
        return;
    }
    if (petWorkspace().pressedMouseButtons() != 0 || !play("petted", true)) {
        isPettingHeldBack_ = true;
        return;
    }
    sessionLastPettedAt = date;
    sessionPettedCount += 1;
    // The wait starts again from here, so a pointer that stays still must rest its full time once
    // more.
    hoverStationarySince = date;
    // Rebuilds the timer so that it takes up the interval for the new count. Testing for exactly 3
    // restarts the countdown once, not at each later petting, and a stopped behaviour timer stays
    // stopped.
    if (sessionPettedCount == 3 && behaviorTimer) {
        startAutonomousBehavior();
    }
}

} // namespace velvo
