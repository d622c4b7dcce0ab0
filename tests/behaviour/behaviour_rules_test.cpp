/*
 * Pins the pet's timing and choice rules at their exact edges, passing the hour, the time and the
 * random draw in as plain numbers so that results are repeatable. The action tables are built
 * through a predicate that says which ids are usable, and a draw is then matched against their
 * cumulative weights. Walk tests first derive a range and feed it to the target rule. The larger
 * tests keep one base input and vary it case by case, so a failing name points at the rule that
 * moved. The tap counter carries state from call to call, so its tests depend on the order of the
 * clicks.
 */
#include "pet/behaviour_rules.h"

#include <gtest/gtest.h>
#include <set>

namespace velvo {
namespace {

// The set is moved into the lambda, so the predicate owns its ids and may outlive the caller's
// argument.
std::function<bool(const std::string&)> usable(std::set<std::string> ids) {
    return [ids = std::move(ids)](const std::string& id) { return ids.count(id) > 0; };
}

const std::set<std::string> allSeven = {"walk", "sleep", "stretch", "react",
                                        "kiss", "hug",   "hoist"};

TEST(BehaviorRules, NightIsOutsideSevenThroughTwentyTwo) {
    struct Case {
        int hour;
        bool night;
        double sleepSeconds;
    };
    // The pairs 6/7 and 22/23 sit on either side of the two changes: 7 and 22 still count as day,
    // and the sleep length flips between 60 and 6.5 s at the same hours.
    for (const Case& c : {Case{0, true, 60}, Case{6, true, 60}, Case{7, false, 6.5},
                          Case{12, false, 6.5}, Case{22, false, 6.5}, Case{23, true, 60}}) {
        EXPECT_EQ(isNightHour(c.hour), c.night) << c.hour;
        EXPECT_DOUBLE_EQ(sleepDurationForHour(c.hour), c.sleepSeconds) << c.hour;
    }
}

TEST(BehaviorRules, DayTableKeepsOrderAndWeightsOfUsableActions) {
    const auto table = autonomousActionTable(usable(allSeven), false);
    ASSERT_EQ(table.size(), 7u);
    EXPECT_EQ(table.front().id, "walk");
    EXPECT_DOUBLE_EQ(totalWeight(table), 136);
    // A std::set iterates hoist before react, so finding react first shows that the order comes
    // from the table and not from the set of usable ids.
    const auto some = autonomousActionTable(usable({"hoist", "react"}), false);
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some[0].id, "react");
    EXPECT_EQ(some[1].id, "hoist");
}

TEST(BehaviorRules, NightGivesSleepSeventyAndOthersShareThirty) {
    const auto table = autonomousActionTable(usable(allSeven), true);
    ASSERT_EQ(table.size(), 7u);
    EXPECT_EQ(table[0].id, "sleep");
    EXPECT_DOUBLE_EQ(table[0].weight, 70);
    EXPECT_EQ(table[1].id, "walk");
    // Walk's day weight of 30 is scaled by 30/106, the night share over the day weights of the six
    // other actions, which gives about 8.49. One common factor keeps the odds among those six as
    // they are by day.
    EXPECT_DOUBLE_EQ(table[1].weight, 30.0 * 30 / 106);
    EXPECT_NEAR(totalWeight(table), 100, 1e-9);

    // Only sleep: sleep always, at night.
    const auto onlySleep = autonomousActionTable(usable({"sleep"}), true);
    ASSERT_EQ(onlySleep.size(), 1u);
    // A draw just under 70 must still hit sleep when no other action is there to share the
    // remaining 30.
    EXPECT_EQ(pickWeightedAction(onlySleep, 69.999), "sleep");

    // A sleep that holds its last frame is not usable, so the night rule does not apply.
    const auto noSleep = autonomousActionTable(usable({"walk", "react"}), true);
    ASSERT_EQ(noSleep.size(), 2u);
    // Walk keeps its plain weight of 30 here, because the night scaling needs sleep in the table.
    EXPECT_DOUBLE_EQ(noSleep[0].weight, 30);
}

TEST(BehaviorRules, WeightedPickAtItsBoundaries) {
    const std::vector<WeightedAction> table = {{"walk", 30}, {"sleep", 30}, {"hoist", 10}};
    struct Case {
        double r;
        std::optional<std::string> id;
    };
    // Cumulative weights give walk [0, 30), sleep [30, 60) and hoist [60, 70). Upper ends are
    // exclusive, so 30 already belongs to sleep and a draw equal to the total of 70 picks nothing.
    for (const Case& c :
         {Case{0, "walk"}, Case{29.999, "walk"}, Case{30, "sleep"}, Case{59.999, "sleep"},
          Case{60, "hoist"}, Case{69.999, "hoist"}, Case{70, std::nullopt}}) {
        EXPECT_EQ(pickWeightedAction(table, c.r), c.id) << c.r;
    }
    EXPECT_EQ(pickWeightedAction({}, 0), std::nullopt);
    // Being usable is not enough: greet and idle have no row in the day table, so the result is
    // empty.
    EXPECT_TRUE(autonomousActionTable(usable({"greet", "idle"}), false).empty());
}

TEST(BehaviorRules, DesktopWalkTargets) {
    // Visible frame 0...1000, window 200 wide: lo 8, hi 792.
    const auto range = desktopWalkRange(0, 1000, 200);
    ASSERT_TRUE(range);
    EXPECT_DOUBLE_EQ(range->lo, 8);
    EXPECT_DOUBLE_EQ(range->hi, 792);
    struct Case {
        double current;
        double r;
        double target;
    };
    // A draw closer than 80 points to the pet is replaced by the farther end of the range: from
    // 100, 179.9 is 79.9 away and becomes 792, while 180 is accepted. Around the middle at 400, a
    // pet at 399 has 393 to its right and 391 to its left, so it goes to 792; at 401 it goes to 8.
    for (const Case& c : {Case{100, 500, 500}, Case{100, 179.9, 792}, Case{100, 180, 180},
                          Case{700, 650, 8}, Case{399, 400, 792}, Case{401, 400, 8}}) {
        EXPECT_DOUBLE_EQ(walkTarget(*range, c.current, c.r, desktopWalkMinimumDistance), c.target)
            << c.current << " " << c.r;
    }
    // No room: a screen not wider than the window plus 16 points.
    EXPECT_FALSE(desktopWalkRange(0, 216, 200));
    // At 216 the margins of 8 leave lo = hi = 8, which is no range; half a point more gives hi =
    // 8.5 and is enough.
    EXPECT_TRUE(desktopWalkRange(0, 216.5, 200));
}

TEST(BehaviorRules, SceneWalkTargets) {
    // View 400 x 300, pet side 0.5 of the height: half its width is 75/400 of the view.
    const auto range = sceneWalkRange(400, 300, 0.5);
    ASSERT_TRUE(range);
    EXPECT_DOUBLE_EQ(range->lo, 0.1875);
    EXPECT_DOUBLE_EQ(range->hi, 0.8125);
    // The draw is 0.05 away, too close, and 0.5 is exactly the middle of the range, so this also
    // fixes the tie: the low end wins.
    EXPECT_DOUBLE_EQ(walkTarget(*range, 0.5, 0.55, sceneWalkMinimumDistance), 0.1875);
    EXPECT_DOUBLE_EQ(walkTarget(*range, 0.3, 0.7, sceneWalkMinimumDistance), 0.7);
    // A pet at least as wide as the view never walks; a view without size neither.
    EXPECT_FALSE(sceneWalkRange(300, 300, 1.0));
    EXPECT_FALSE(sceneWalkRange(0, 300, 0.5));
    EXPECT_FALSE(sceneWalkRange(400, 0, 0.5));
}

TEST(BehaviorRules, WalkStepSnapsOnArrival) {
    EXPECT_EQ(stepTowards(100, 200, 84).position, 184);
    EXPECT_FALSE(stepTowards(100, 200, 84).arrived);
    // With 16 left and a step of 84 the result is the target itself, not 268.
    EXPECT_EQ(stepTowards(184, 200, 84).position, 200);
    EXPECT_TRUE(stepTowards(184, 200, 84).arrived);
    // The step stays positive when walking left; the direction comes from the two positions.
    EXPECT_EQ(stepTowards(200, 100, 30).position, 170);
}

TEST(BehaviorRules, BehaviorTimerChecksRunInOrder) {
    int smartCalls = 0;
    // The answer is copied because the parameter is gone once this factory returns, while the
    // counter is captured by reference so that the loop below can read it.
    auto smart = [&](bool answer) {
        return [&smartCalls, answer] {
            ++smartCalls;
            return answer;
        };
    };
    BehaviorFiringInput base;
    base.now = 1000;
    base.lastAmbientActionAt = 0;
    struct Case {
        const char* name;
        BehaviorFiringInput input;
        bool smartAnswer;
        BehaviorFiring expected;
        int expectedSmartCalls;
    };
    auto with = [&](auto change) {
        BehaviorFiringInput i = base;
        change(i);
        return i;
    };
    const std::vector<Case> cases = {
        {"idle, plain mode", base, false, BehaviorFiring::autonomousPick, 0},
        {"quiet", with([](auto& i) {
             // Smart mode is on and would answer true, yet no call is expected, so quiet mode has
             // to be tested before the callback.
             i.quietMode = true;
             i.smartEnabled = true;
         }),
         true, BehaviorFiring::nothing, 0},
        {"press", with([](auto& i) { i.pressInProgress = true; }), false, BehaviorFiring::nothing,
         0},
        {"hold-off", with([](auto& i) { i.nextAutomaticActionAllowedAt = 1000.5; }), false,
         BehaviorFiring::nothing, 0},
        {"smart handles", with([](auto& i) { i.smartEnabled = true; }), true,
         BehaviorFiring::smartHandled, 1},
        {"not idle", with([](auto& i) { i.currentActionIsIdle = false; }), false,
         BehaviorFiring::nothing, 0},
        {"smart 45 s gap", with([](auto& i) {
             // 1000 - 956 = 44 s falls short of the 45 s gap, and 955 in the next case just
             // reaches it. The callback still runs once, so the gap is checked after it and holds
             // back just the pick that would follow.
             i.smartEnabled = true;
             i.lastAmbientActionAt = 956;
         }),
         false, BehaviorFiring::nothing, 1},
        {"smart after gap", with([](auto& i) {
             i.smartEnabled = true;
             i.lastAmbientActionAt = 955;
         }),
         false, BehaviorFiring::autonomousPick, 1},
        {"no gap outside smart", with([](auto& i) { i.lastAmbientActionAt = 999; }), false,
         BehaviorFiring::autonomousPick, 0},
    };
    for (const auto& c : cases) {
        // The cases share one counter, so it must return to zero before each decision.
        smartCalls = 0;
        EXPECT_EQ(decideBehaviorFiring(c.input, smart(c.smartAnswer)), c.expected) << c.name;
        EXPECT_EQ(smartCalls, c.expectedSmartCalls) << c.name;
    }
    EXPECT_DOUBLE_EQ(behaviorTimerInterval(2), 7.5);
    EXPECT_DOUBLE_EQ(behaviorTimerInterval(3), 5.0);
}

TEST(BehaviorRules, PettingTimings) {
    PettingInput ready;
    ready.mouseInside = true;
    ready.pettedLoaded = true;
    ready.hoverStationarySince = 100;
    ready.now = 102;
    struct Case {
        const char* name;
        PettingInput input;
        bool expected;
        // How long a pointer resting where it is still waits; none: resting never pets.
        std::optional<double> wait;
    };
    auto with = [&](auto change) {
        PettingInput i = ready;
        change(i);
        return i;
    };
    const std::vector<Case> cases = {
        {"rested 2 s", ready, true, 0},
        {"rested 1.9 s", with([](auto& i) { i.now = 101.9; }), false, 0.1},
        {"not resting", with([](auto& i) { i.hoverStationarySince.reset(); }), false, {}},
        {"outside", with([](auto& i) { i.mouseInside = false; }), false, {}},
        // A button is read from the desktop when the petting is due, so the wait ignores it.
        {"button down", with([](auto& i) { i.anyMouseButtonDown = true; }), false, 0},
        {"pressing", with([](auto& i) { i.pressInProgress = true; }), false, {}},
        {"no petted", with([](auto& i) { i.pettedLoaded = false; }), false, {}},
        {"59 s after last", with([](auto& i) { i.sessionLastPettedAt = 43; }), false, 1},
        {"60 s after last", with([](auto& i) { i.sessionLastPettedAt = 42; }), true, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pettingReady(c.input), c.expected) << c.name;
        const std::optional<double> wait = secondsUntilPettingReady(c.input);
        // ASSERT leaves the test on a mismatch, so c.wait is dereferenced below only when both
        // hold a value.
        ASSERT_EQ(wait.has_value(), c.wait.has_value()) << c.name;
        if (wait) {
            EXPECT_NEAR(*wait, *c.wait, 1e-9) << c.name;
        }
    }
}

TEST(BehaviorRules, FiveClicksWithinTwelveSecondsPropose) {
    TapCounter counter;
    for (double t : {0.0, 1.0, 2.0, 3.0}) {
        EXPECT_FALSE(counter.consumeTap(t, true)) << t;
    }
    // The fifth click proposes and empties the history in the same call.
    EXPECT_TRUE(counter.consumeTap(4, true));
    EXPECT_TRUE(counter.recentTapTimes().empty());
    // The sixth click starts a new count.
    EXPECT_FALSE(counter.consumeTap(5, true));

    // A pause of more than 12 s drops the older clicks.
    TapCounter slow;
    // If all four were kept, the next click would be the fifth and would propose.
    for (double t : {0.0, 1.0, 2.0, 3.0}) {
        slow.consumeTap(t, true);
    }
    EXPECT_FALSE(slow.consumeTap(14.5, true));
    EXPECT_EQ(slow.recentTapTimes().size(), 2u); // only 3.0 and 14.5 lie within 12 s
    // Without propose nothing is counted.
    TapCounter none;
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(none.consumeTap(i, false));
    }
    EXPECT_TRUE(none.recentTapTimes().empty());
}

TEST(BehaviorRules, DragThresholds) {
    EXPECT_FALSE(exceedsDragThreshold(4, 0, windowDragThreshold));
    EXPECT_TRUE(exceedsDragThreshold(5, 0, windowDragThreshold));
    EXPECT_FALSE(exceedsDragThreshold(3, 0, sceneDragThreshold));
    // The extra 0.1 tips a distance of exactly 3 over the limit, so the comparison is strict and
    // both axes count.
    EXPECT_TRUE(exceedsDragThreshold(3, 0.1, sceneDragThreshold));
}

} // namespace
} // namespace velvo
