#pragma once

// Smart mode: the pet reacts to what the user is doing (away, back, rapid application switches,
// power saving, long focus) before the weighted pick. The state and the decision live here,
// free of the view; the view supplies idle time, power state and the ways to play.

#include "pet/behaviour_rules.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velvo {

// What smart behaviour may ask of the pet view.
struct SmartBehaviorHooks {
    std::function<bool()> currentActionIsIdle;
    std::function<bool(const std::string&)> isLoaded;
    // An automatic (not user-initiated) start; answers whether it started.
    std::function<bool(const std::string&)> play;
    std::function<bool(const std::vector<std::string>&)> playFirstAvailable;
    std::function<void(TimeStamp)> setActionEndsAt;
    std::function<void(TimeStamp)> setLastAmbientActionAt;
};

// A reaction may run when its stamp is absent or at least `interval` lies between it and now.
bool cooldownReady(const std::optional<TimeStamp>& stamp, double interval, TimeStamp now);

// The identity of an application: its desktop id, else its name, else its process id.
std::string applicationIdentity(const std::optional<std::string>& desktopID,
                                const std::optional<std::string>& name, pid_t pid);

class SmartBehavior {
public:
    static constexpr double awayIdleSeconds = 600;
    static constexpr double returnIdleSeconds = 5;
    static constexpr double longIdleSeconds = 90;
    static constexpr double lowPowerIdleSeconds = 20;
    static constexpr double focusIdleSeconds = 30;
    static constexpr double focusSeconds = 2700;
    static constexpr double switchWindowSeconds = 60;
    static constexpr int busySwitchCount = 6;
    static constexpr double greetCooldown = 300;
    static constexpr double observeCooldown = 120;
    static constexpr double lowPowerCooldown = 300;
    static constexpr double stretchCooldown = 2700;

    // `idleSeconds` is read once the workspace sources are connected.
    SmartBehavior(TimeStamp now, std::optional<std::string> frontmostApplicationID,
                  double idleSeconds);

    // One decision at a behaviour-timer firing; true means the firing is used up.
    bool perform(TimeStamp now, double idleSeconds, bool lowPowerMode,
                 const SmartBehaviorHooks& hooks);

    // The user activated another application (the caller leaves out this process itself).
    void recordApplicationSwitch(const std::string& identity, TimeStamp now);
    // The machine woke, the screens woke or the session became active again.
    void noteReturn();
    // Smart mode switched off: recent switches and the return flags are forgotten; the
    // cooldowns stay.
    void forgetContext();

    bool wasSystemAway() const { return wasSystemAway_; }
    bool pendingReturnGreeting() const { return pendingReturnGreeting_; }
    const std::vector<TimeStamp>& recentApplicationSwitches() const {
        return recentApplicationSwitches_;
    }
    TimeStamp frontmostApplicationSince() const { return frontmostApplicationSince_; }
    const std::optional<std::string>& lastFrontmostApplicationID() const {
        return lastFrontmostApplicationID_;
    }
    std::optional<TimeStamp> lastGreetAt() const { return lastGreetAt_; }
    std::optional<TimeStamp> lastObserveAt() const { return lastObserveAt_; }
    std::optional<TimeStamp> lastStretchAt() const { return lastStretchAt_; }
    std::optional<TimeStamp> lastLowPowerReactionAt() const { return lastLowPowerReactionAt_; }

private:
    void pruneSwitches(TimeStamp now);
    bool sleepFor(double seconds, TimeStamp now, const SmartBehaviorHooks& hooks);

    std::vector<TimeStamp> recentApplicationSwitches_;
    TimeStamp frontmostApplicationSince_;
    std::optional<std::string> lastFrontmostApplicationID_;
    bool wasSystemAway_ = false;
    bool pendingReturnGreeting_ = false;
    std::optional<TimeStamp> lastGreetAt_;
    std::optional<TimeStamp> lastObserveAt_;
    std::optional<TimeStamp> lastStretchAt_;
    std::optional<TimeStamp> lastLowPowerReactionAt_;
};

} // namespace velvo
