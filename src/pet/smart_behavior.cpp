/*
 * Chooses at most one reaction per timer firing by testing the situations in a fixed order: away,
 * return, busy, long idle, rapid switching, low power, long focus. Application switches and wake
 * events only update state between firings; perform reads that state and acts through the hooks.
 * Its result tells the caller whether to go on to its own pick, and is often true although nothing
 * was played.
 */
#include "pet/smart_behavior.h"

#include <algorithm>

namespace velvo {

bool cooldownReady(const std::optional<TimeStamp>& stamp, double interval, TimeStamp now) {
    return !stamp || now - *stamp >= interval;
}

std::string applicationIdentity(const std::optional<std::string>& desktopID,
                                const std::optional<std::string>& name, pid_t pid) {
    if (desktopID && !desktopID->empty()) {
        return *desktopID;
    }
    if (name && !name->empty()) {
        return *name;
    }
    return std::to_string(pid);
}

// Starting while the user is already away sets the flag at once, so their first return can be
// greeted.
SmartBehavior::SmartBehavior(TimeStamp now, std::optional<std::string> frontmostApplicationID,
                             double idleSeconds)
    : frontmostApplicationSince_(now),
      lastFrontmostApplicationID_(std::move(frontmostApplicationID)),
      wasSystemAway_(idleSeconds >= awayIdleSeconds) {}

void SmartBehavior::pruneSwitches(TimeStamp now) {
    std::erase_if(recentApplicationSwitches_,
                  [now](TimeStamp t) { return t < now - switchWindowSeconds; });
}

void SmartBehavior::recordApplicationSwitch(const std::string& identity, TimeStamp now) {
    // Activating the same application again neither counts as a switch nor restarts the focus
    // time.
    if (lastFrontmostApplicationID_ && *lastFrontmostApplicationID_ == identity) {
        return;
    }
    lastFrontmostApplicationID_ = identity;
    frontmostApplicationSince_ = now;
    recentApplicationSwitches_.push_back(now);
    pruneSwitches(now);
}

void SmartBehavior::noteReturn() {
    pendingReturnGreeting_ = true;
    wasSystemAway_ = true;
}

void SmartBehavior::forgetContext() {
    recentApplicationSwitches_.clear();
    pendingReturnGreeting_ = false;
    wasSystemAway_ = false;
}

bool SmartBehavior::sleepFor(double seconds, TimeStamp now, const SmartBehaviorHooks& hooks) {
    // The end time is set only once sleep has started; otherwise it would be applied to whatever
    // action is still running.
    if (hooks.isLoaded("sleep") && hooks.play("sleep")) {
        hooks.setActionEndsAt(now + seconds);
        return true;
    }
    return false;
}

bool SmartBehavior::perform(TimeStamp now, double idleSeconds, bool lowPowerMode,
                            const SmartBehaviorHooks& hooks) {
    // Away: keep the pet asleep, a minute at a time.
    if (idleSeconds >= awayIdleSeconds) {
        wasSystemAway_ = true;
        if (hooks.currentActionIsIdle()) {
            sleepFor(60, now, hooks);
        }
        return true;
    }
    // Back: one greeting. Not gated on idle: an automatic start never interrupts another
    // action, so a greeting that falls due then is used up.
    if (idleSeconds < returnIdleSeconds && (wasSystemAway_ || pendingReturnGreeting_)) {
        // Both flags are cleared before the cooldown is checked, so a return during the cooldown
        // is dropped, not postponed: greeted at 1000 and back at 1200, the pet stays quiet. With
        // an idle time from 5 up to 600 seconds the flags wait.
        wasSystemAway_ = false;
        pendingReturnGreeting_ = false;
        if (cooldownReady(lastGreetAt_, greetCooldown, now) &&
            hooks.playFirstAvailable({"greet", "react"})) {
            lastGreetAt_ = now;
            hooks.setLastAmbientActionAt(now);
        }
        return true;
    }
    // Returning true keeps the later rules and the caller's pick from replacing an action that is
    // still running.
    if (!hooks.currentActionIsIdle()) {
        return true;
    }
    if (idleSeconds >= longIdleSeconds) {
        sleepFor(20, now, hooks);
        return true;
    }
    // Recording also prunes, but entries go on ageing when no new switch arrives. At time 100,
    // switches from before 40 are dropped and one at exactly 40 still counts.
    pruneSwitches(now);
    if (recentApplicationSwitches_.size() >= static_cast<std::size_t>(busySwitchCount) &&
        cooldownReady(lastObserveAt_, observeCooldown, now) &&
        hooks.playFirstAvailable({"observe", "react"})) {
        // Emptying the list makes the next reaction need six new switches. When nothing could be
        // played, the list and the stamp stay as they are and the rules below get their turn.
        recentApplicationSwitches_.clear();
        lastObserveAt_ = now;
        hooks.setLastAmbientActionAt(now);
        return true;
    }
    if (idleSeconds >= lowPowerIdleSeconds && lowPowerMode &&
        cooldownReady(lastLowPowerReactionAt_, lowPowerCooldown, now)) {
        // Stamped before trying, so a pet without sleep is not asked again at every firing.
        lastLowPowerReactionAt_ = now;
        sleepFor(20, now, hooks);
        return true;
    }
    if (idleSeconds < focusIdleSeconds && now - frontmostApplicationSince_ >= focusSeconds &&
        cooldownReady(lastStretchAt_, stretchCooldown, now) &&
        hooks.playFirstAvailable({"stretch", "observe"})) {
        // The focus time restarts although the application is the same, so another 2700 seconds
        // must pass before the next stretch.
        frontmostApplicationSince_ = now;
        lastStretchAt_ = now;
        hooks.setLastAmbientActionAt(now);
        return true;
    }
    return false;
}

} // namespace velvo
