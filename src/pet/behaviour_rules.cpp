/*
 * Decides what the pet does next from the values passed in; the clock, the random draws and the
 * loaded actions come from the caller, and TapCounter alone keeps state between calls. For an
 * autonomous pick, autonomousActionTable builds the rows, totalWeight gives the span of the draw
 * and pickWeightedAction maps the draw to a row. For a walk, a range function bounds the target,
 * walkTarget settles it and stepTowards advances the position until it arrives.
 */
#include "pet/behaviour_rules.h"

#include <algorithm>
#include <cmath>

namespace velvo {

const std::vector<WeightedAction>& dayActionWeights() {
    static const std::vector<WeightedAction> table = {
        {.id = "walk", .weight = 30},    {.id = "sleep", .weight = 30},
        {.id = "stretch", .weight = 25}, {.id = "react", .weight = 15},
        {.id = "kiss", .weight = 12},    {.id = "hug", .weight = 14},
        {.id = "hoist", .weight = 10},
    };
    return table;
}

bool isNightHour(int hour) {
    // Both ends belong to the day: 7:00 and 22:59 are day, 23:00 is night.
    return hour < 7 || hour > 22;
}

double sleepDurationForHour(int hour) {
    return isNightHour(hour) ? 60.0 : 6.5;
}

std::vector<WeightedAction>
autonomousActionTable(const std::function<bool(const std::string&)>& isUsable, bool night) {
    std::vector<WeightedAction> candidates;
    for (const auto& row : dayActionWeights()) {
        if (isUsable(row.id)) {
            candidates.push_back(row);
        }
    }
    const bool sleepUsable =
        std::any_of(candidates.begin(), candidates.end(),
                    [](const WeightedAction& row) { return row.id == "sleep"; });
    // Without a usable sleep there is nothing to give the night share to, so the day weights
    // stand.
    if (!night || !sleepUsable) {
        return candidates;
    }
    double othersTotal = 0;
    for (const auto& row : candidates) {
        if (row.id != "sleep") {
            othersTotal += row.weight;
        }
    }
    std::vector<WeightedAction> table = {{.id = "sleep", .weight = 70}};
    // With every action usable the others total 106, so walk gets 30 * 30 / 106, about 8.5, and
    // the table sums to 100. When sleep is the sole candidate the table sums to 70, so the draw
    // must span totalWeight, not a fixed 100.
    if (othersTotal > 0) {
        for (const auto& row : candidates) {
            if (row.id != "sleep") {
                table.push_back({.id = row.id, .weight = row.weight * 30 / othersTotal});
            }
        }
    }
    return table;
}

double totalWeight(const std::vector<WeightedAction>& table) {
    double total = 0;
    for (const auto& row : table) {
        total += row.weight;
    }
    return total;
}

std::optional<std::string> pickWeightedAction(const std::vector<WeightedAction>& table, double r) {
    for (const auto& row : table) {
        // The strict comparison gives a boundary to the next row: with the full day table, r = 30
        // picks sleep, not walk.
        if (r < row.weight) {
            return row.id;
        }
        r -= row.weight;
    }
    return std::nullopt;
}

std::optional<WalkRange> desktopWalkRange(double visibleMinX, double visibleMaxX,
                                          double windowWidth) {
    const double lo = visibleMinX + 8;
    // The range is for the window's left edge, so its width comes off the right side: a frame from
    // 0 to 1000 and a window 200 wide give 8 to 792.
    const double hi = visibleMaxX - windowWidth - 8;
    if (!(lo < hi)) {
        return std::nullopt;
    }
    return WalkRange{.lo = lo, .hi = hi};
}

std::optional<WalkRange> sceneWalkRange(double boundsWidth, double boundsHeight,
                                        double scenePetScale) {
    if (!(boundsWidth > 0) || !(boundsHeight > 0)) {
        return std::nullopt;
    }
    // Half the pet's side as a fraction of the view width. A 400 by 300 view at scale 0.5 gives
    // 0.1875, hence a range of 0.1875 to 0.8125; from 0.5 up both ends meet at 0.5 and there is no
    // range.
    const double f = boundsHeight * scenePetScale * 0.5 / boundsWidth;
    const double lo = std::min(f, 0.5);
    const double hi = std::max(1 - f, 0.5);
    if (!(lo < hi)) {
        return std::nullopt;
    }
    return WalkRange{.lo = lo, .hi = hi};
}

double walkTarget(const WalkRange& range, double current, double r, double minimumDistance) {
    // In a range of 8 to 792 with a minimum of 80, a draw of 500 from position 450 is too close;
    // 450 lies past the middle, 400, so the walk goes to 8.
    if (std::abs(r - current) < minimumDistance) {
        return current < (range.lo + range.hi) / 2 ? range.hi : range.lo;
    }
    return r;
}

WalkStep stepTowards(double position, double target, double step) {
    const double remaining = target - position;
    // Checked before moving, so the position cannot overshoot and swing around the target.
    if (std::abs(remaining) <= step) {
        return {.position = target, .arrived = true};
    }
    return {.position = position + std::copysign(step, remaining), .arrived = false};
}

double behaviorTimerInterval(int sessionPettedCount) {
    return sessionPettedCount < 3 ? 7.5 : 5.0;
}

BehaviorFiring decideBehaviorFiring(const BehaviorFiringInput& input,
                                    const std::function<bool()>& performSmartBehavior) {
    if (input.quietMode || input.pressInProgress ||
        input.now < input.nextAutomaticActionAllowedAt) {
        return BehaviorFiring::nothing;
    }
    // Asked before the idle check, so smart behaviour can use the firing while another action
    // plays; a false answer falls through to the checks below.
    if (input.smartEnabled && performSmartBehavior()) {
        return BehaviorFiring::smartHandled;
    }
    if (!input.currentActionIsIdle) {
        return BehaviorFiring::nothing;
    }
    // The gap applies in smart mode alone; otherwise an idle pet gets a pick at this firing.
    if (input.smartEnabled && input.now - input.lastAmbientActionAt < smartAmbientGap) {
        return BehaviorFiring::nothing;
    }
    return BehaviorFiring::autonomousPick;
}

bool pettingReady(const PettingInput& input) {
    if (input.anyMouseButtonDown) {
        return false;
    }
    const std::optional<double> wait = secondsUntilPettingReady(input);
    return wait && *wait <= 0;
}

std::optional<double> secondsUntilPettingReady(const PettingInput& input) {
    if (!input.mouseInside || input.pressInProgress || !input.pettedLoaded ||
        !input.hoverStationarySince) {
        return std::nullopt;
    }
    double ready = *input.hoverStationarySince + pettingRestSeconds;
    if (input.sessionLastPettedAt) {
        // Both waits must be over, so the later one counts: resting since 100 and last petted at
        // 50 gives 110, and at 105 the answer is 5.
        ready = std::max(ready, *input.sessionLastPettedAt + pettingSessionGap);
    }
    return ready - input.now;
}

bool TapCounter::consumeTap(TimeStamp now, bool proposeLoaded) {
    if (!proposeLoaded) {
        return false;
    }
    // A tap exactly 12 s old still counts, so taps at 0, 3, 6, 9 and 12 complete the five.
    std::erase_if(recentTapTimes_, [now](TimeStamp t) { return t < now - tapWindowSeconds; });
    recentTapTimes_.push_back(now);
    if (recentTapTimes_.size() < static_cast<std::size_t>(tapsForPropose)) {
        return false;
    }
    recentTapTimes_.clear();
    return true;
}

bool exceedsDragThreshold(double dx, double dy, double threshold) {
    return std::hypot(dx, dy) > threshold;
}

} // namespace velvo
