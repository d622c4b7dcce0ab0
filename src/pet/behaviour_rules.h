#pragma once

// The pet's autonomous choices as pure functions: the day/night table, the weighted draw, sleep
// lengths, walk targets, the petting gate, the click counter and the behaviour timer's checks.
// The pet view feeds them its state and carries out the answer.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velvo {

// Seconds since 1970 (wall clock), the unit of every time stamp of the pet's behaviour.
using TimeStamp = double;

struct WeightedAction {
    std::string id;
    double weight = 0;
};

// The day weights of the autonomous pick, in draw order.
const std::vector<WeightedAction>& dayActionWeights();

// Night is the hour (0-23, the user's calendar) outside 7 through 22.
bool isNightHour(int hour);

// Seconds a sleep lasts when it starts at this hour: 6.5 by day, 60 at night.
double sleepDurationForHour(int hour);

// The candidates of the autonomous pick with their weights. `isUsable(id)` answers whether the
// action is loaded and does not hold its last frame. At night sleep takes 70 and the others
// share 30 in proportion to their day weights.
std::vector<WeightedAction>
autonomousActionTable(const std::function<bool(const std::string&)>& isUsable, bool night);

double totalWeight(const std::vector<WeightedAction>& table);

// Walks the table with r drawn from [0, total): the first row with r < weight, subtracting as it
// goes. Absent for an empty table or when rounding leaves r past the last row.
std::optional<std::string> pickWeightedAction(const std::vector<WeightedAction>& table, double r);

// The range [lo, hi] a walk may end in.
struct WalkRange {
    double lo = 0;
    double hi = 0;
};

// On the desktop, for the window's origin x; absent when the visible frame leaves no room.
std::optional<WalkRange> desktopWalkRange(double visibleMinX, double visibleMaxX,
                                          double windowWidth);

// Inside a scene, in the normalised unit of the pet's horizontal centre; absent for a view
// without size or a pet as wide as the view.
std::optional<WalkRange> sceneWalkRange(double boundsWidth, double boundsHeight,
                                        double scenePetScale);

// A random target r too close to the current position (closer than minimumDistance) is
// replaced by the far end of the range.
double walkTarget(const WalkRange& range, double current, double r, double minimumDistance);

constexpr double desktopWalkMinimumDistance = 80;
constexpr double sceneWalkMinimumDistance = 0.12;
constexpr double desktopWalkSpeed = 84;     // points per second of tick time
constexpr double sceneWalkStepPoints = 1.4; // points of view width per tick

// Moves `position` towards `target` by at most `step`; on arrival it snaps to the target.
struct WalkStep {
    double position = 0;
    bool arrived = false;
};
WalkStep stepTowards(double position, double target, double step);

// The behaviour timer's interval: 7.5 s, 5 s once three pettings happened this session.
double behaviorTimerInterval(int sessionPettedCount);

// What one firing of the behaviour timer does, decided in the order the checks must run.
// `performSmartBehavior` is consulted only when smart mode is on and every earlier check passed.
enum class BehaviorFiring {
    nothing,        // a check held it off
    smartHandled,   // smart behaviour used up the firing
    autonomousPick, // draw one weighted action (and stamp lastAmbientActionAt)
};
struct BehaviorFiringInput {
    bool quietMode = false;
    bool pressInProgress = false;
    TimeStamp now = 0;
    TimeStamp nextAutomaticActionAllowedAt = 0;
    bool smartEnabled = false;
    bool currentActionIsIdle = true;
    TimeStamp lastAmbientActionAt = 0;
};
BehaviorFiring decideBehaviorFiring(const BehaviorFiringInput& input,
                                    const std::function<bool()>& performSmartBehavior);

constexpr double smartAmbientGap = 45;

// Whether the pointer resting on the pet plays `petted` now.
struct PettingInput {
    bool mouseInside = false;
    bool anyMouseButtonDown = false;
    bool pressInProgress = false;
    bool pettedLoaded = false;
    std::optional<TimeStamp> hoverStationarySince;
    std::optional<TimeStamp> sessionLastPettedAt;
    TimeStamp now = 0;
};
bool pettingReady(const PettingInput& input);
// Seconds until `pettingReady` holds if the pointer rests where it is (0 or less: it may hold
// now, unless a button is down); none while waiting cannot make it hold.
std::optional<double> secondsUntilPettingReady(const PettingInput& input);

constexpr double pettingRestSeconds = 2;
constexpr double pettingSessionGap = 60;

// Five clicks within 12 s make the pet propose.
class TapCounter {
public:
    // Records a click at `now`; answers true when it completes five (the count then restarts).
    // Without `propose` nothing is recorded.
    bool consumeTap(TimeStamp now, bool proposeLoaded);
    const std::vector<TimeStamp>& recentTapTimes() const { return recentTapTimes_; }

private:
    std::vector<TimeStamp> recentTapTimes_;
};

constexpr double tapWindowSeconds = 12;
constexpr int tapsForPropose = 5;

// A press turns into a drag past these distances (points).
constexpr double windowDragThreshold = 4;
constexpr double sceneDragThreshold = 3;
bool exceedsDragThreshold(double dx, double dy, double threshold);

} // namespace velvo
