/*
 * Drives the smart behaviour decisions against a fake pet, with times, seconds without input and
 * the low-power flag fed in by hand. A perform call reaches the fake through its hooks, may start
 * an action there, and returns true when the firing is used up, even if nothing played.
 * Application switches and returns are recorded between firings and judged by a later perform, so
 * the call order within a test matters. The fake does not end an action by itself: tests set
 * current back to idle before they expect another start.
 */
#include "pet/smart_behavior.h"

#include <gtest/gtest.h>
#include <set>

namespace velvo {
namespace {

// A pet view stand-in that records what smart behaviour asked of it.
struct FakePet {
    // Tests erase ids from this set to force a fallback.
    std::set<std::string> loaded = {"idle", "sleep", "greet", "react", "observe", "stretch"};
    std::string current = "idle";
    bool refuseStarts = false;
    std::vector<std::string> played;
    std::optional<TimeStamp> actionEndsAt;
    std::optional<TimeStamp> lastAmbient;

    bool play(const std::string& id) {
        // A non-idle request is refused while another action runs. A refusal leaves played and
        // current untouched, so played lists real starts only.
        if (!loaded.count(id) || refuseStarts || (current != "idle" && id != "idle")) {
            return false;
        }
        played.push_back(id);
        current = id;
        return true;
    }

    // The lambdas capture this, so the hooks must not outlive the pet, and they see later changes
    // to its fields.
    SmartBehaviorHooks hooks() {
        SmartBehaviorHooks h;
        h.currentActionIsIdle = [this] { return current == "idle"; };
        h.isLoaded = [this](const std::string& id) { return loaded.count(id) > 0; };
        h.play = [this](const std::string& id) { return play(id); };
        h.playFirstAvailable = [this](const std::vector<std::string>& ids) {
            for (const auto& id : ids) {
                // The first loaded id decides: if play refuses it, the later ids are not tried.
                if (loaded.count(id)) {
                    return play(id);
                }
            }
            return false;
        };
        h.setActionEndsAt = [this](TimeStamp t) { actionEndsAt = t; };
        h.setLastAmbientActionAt = [this](TimeStamp t) { lastAmbient = t; };
        return h;
    }
};

TEST(SmartBehavior, IdentityPrefersDesktopIDThenNameThenPid) {
    EXPECT_EQ(applicationIdentity("org.gnome.Nautilus", "Files", 12), "org.gnome.Nautilus");
    EXPECT_EQ(applicationIdentity(std::nullopt, "Files", 12), "Files");
    // An empty desktop id counts as absent, so with no name either the pid is the last resort.
    EXPECT_EQ(applicationIdentity("", std::nullopt, 12), "12");
}

TEST(SmartBehavior, CooldownReady) {
    EXPECT_TRUE(cooldownReady(std::nullopt, 300, 0));
    // 299.9 s have passed here; the next line shows that exactly 300 is enough.
    EXPECT_FALSE(cooldownReady(100, 300, 399.9));
    EXPECT_TRUE(cooldownReady(100, 300, 400));
}

TEST(SmartBehavior, AwayKeepsThePetAsleepAMinuteAtATime) {
    FakePet pet;
    SmartBehavior smart(0, std::nullopt, 0);
    EXPECT_FALSE(smart.wasSystemAway());
    EXPECT_TRUE(smart.perform(1000, 600, false, pet.hooks()));
    EXPECT_TRUE(smart.wasSystemAway());
    EXPECT_EQ(pet.played, std::vector<std::string>{"sleep"});
    EXPECT_EQ(pet.actionEndsAt, 1060);
    // Still asleep: used up, nothing new.
    EXPECT_TRUE(smart.perform(1007, 607, false, pet.hooks()));
    EXPECT_EQ(pet.played.size(), 1u);

    // Back: the first firing with fresh input greets once.
    pet.current = "idle";
    // Input 2 s ago ends the absence noted by the earlier firings, and the greeting clears the
    // away flag so that it is not repeated.
    EXPECT_TRUE(smart.perform(1100, 2, false, pet.hooks()));
    EXPECT_EQ(pet.played.back(), "greet");
    EXPECT_EQ(smart.lastGreetAt(), 1100);
    EXPECT_EQ(pet.lastAmbient, 1100);
    EXPECT_FALSE(smart.wasSystemAway());
}

TEST(SmartBehavior, AwayAtCreationAndGreetingCooldown) {
    FakePet pet;
    SmartBehavior smart(0, std::nullopt, 700);
    EXPECT_TRUE(smart.wasSystemAway());
    EXPECT_TRUE(smart.perform(10, 1, false, pet.hooks()));
    EXPECT_EQ(pet.played, std::vector<std::string>{"greet"});
    // A wake within 5 minutes asks again, but the cooldown swallows it.
    pet.current = "idle";
    smart.noteReturn();
    // Only 190 s have passed since the greeting at 10, so nothing plays, but the request is
    // dropped and the firing still counts as used.
    EXPECT_TRUE(smart.perform(200, 1, false, pet.hooks()));
    EXPECT_EQ(pet.played.size(), 1u);
    EXPECT_FALSE(smart.pendingReturnGreeting());
    // After 5 minutes a wake greets (react when there is no greet).
    pet.loaded.erase("greet");
    smart.noteReturn();
    // 310 - 10 is exactly the 300 s cooldown, so the greeting is allowed again.
    EXPECT_TRUE(smart.perform(310, 1, false, pet.hooks()));
    EXPECT_EQ(pet.played.back(), "react");
}

TEST(SmartBehavior, GreetingDueWhileBusyIsUsedUp) {
    FakePet pet;
    pet.current = "walk";
    SmartBehavior smart(0, std::nullopt, 0);
    smart.noteReturn();
    EXPECT_TRUE(smart.perform(10, 1, false, pet.hooks()));
    EXPECT_TRUE(pet.played.empty());
    EXPECT_FALSE(smart.wasSystemAway());
    EXPECT_FALSE(smart.lastGreetAt()); // a refused start leaves the cooldown untouched
    pet.current = "idle";
    // The pet is idle now, but the earlier request is gone, so the firing falls through instead of
    // greeting late.
    EXPECT_FALSE(smart.perform(20, 1, false, pet.hooks()));
}

TEST(SmartBehavior, NonIdlePetUsesUpTheFiring) {
    FakePet pet;
    pet.current = "hug";
    SmartBehavior smart(0, std::nullopt, 0);
    // The true result means used up, not started: a busy pet is left alone and the caller gets no
    // chance to pick.
    EXPECT_TRUE(smart.perform(10, 100, false, pet.hooks()));
    EXPECT_TRUE(pet.played.empty());
}

TEST(SmartBehavior, LongIdleSleepsTwentySeconds) {
    FakePet pet;
    SmartBehavior smart(0, std::nullopt, 0);
    // Low power is on as well, so both sleep rules could apply; the end is 50 + 20 = 70.
    EXPECT_TRUE(smart.perform(50, 90, true, pet.hooks()));
    EXPECT_EQ(pet.played, std::vector<std::string>{"sleep"});
    EXPECT_EQ(pet.actionEndsAt, 70);
    // It comes before the low-power step, which is not stamped.
    EXPECT_FALSE(smart.lastLowPowerReactionAt());
    // Without a sleep animation the firing is still used up.
    FakePet noSleep;
    noSleep.loaded.erase("sleep");
    EXPECT_TRUE(smart.perform(60, 95, false, noSleep.hooks()));
    EXPECT_TRUE(noSleep.played.empty());
}

TEST(SmartBehavior, BusySwitchingObservesAtMostEveryTwoMinutes) {
    FakePet pet;
    SmartBehavior smart(0, std::string("a"), 0);
    // Back and forth between two applications: every switch counts; the same one twice does not.
    const std::vector<std::string> apps = {"b", "a", "a", "b", "a", "b", "a"};
    double t = 100;
    for (const auto& app : apps) {
        smart.recordApplicationSwitch(app, t);
        t += 5;
    }
    // Starting from a, the seven calls give six switches, since the a at 110 repeats the one at
    // 105. The last switch at 130 also restarts the focus time.
    EXPECT_EQ(smart.recentApplicationSwitches().size(), 6u);
    EXPECT_EQ(smart.frontmostApplicationSince(), 130);
    // All six switches lie within the last minute, the oldest being 40 s old. Observing clears
    // them, so the same burst cannot trigger twice.
    EXPECT_TRUE(smart.perform(140, 1, false, pet.hooks()));
    EXPECT_EQ(pet.played, std::vector<std::string>{"observe"});
    EXPECT_TRUE(smart.recentApplicationSwitches().empty());
    EXPECT_EQ(pet.lastAmbient, 140);

    pet.current = "idle";
    for (int i = 0; i < 6; ++i) {
        // The frontmost application is a, so the run has to begin with b for all six calls to
        // count.
        smart.recordApplicationSwitch(i % 2 ? "a" : "b", 150 + i);
    }
    // The last observation was at 140, 60 s ago, so the two-minute cooldown blocks it and the
    // switches are kept.
    EXPECT_FALSE(smart.perform(200, 1, false, pet.hooks())); // cooldown: falls through
    EXPECT_EQ(smart.recentApplicationSwitches().size(), 6u);
    // Switches older than a minute are forgotten.
    EXPECT_FALSE(smart.perform(212, 1, false, pet.hooks()));
    // The cut is at 212 - 60 = 152: the switches at 150 and 151 go, while the one exactly a minute
    // old stays.
    EXPECT_EQ(smart.recentApplicationSwitches().size(), 4u);
}

TEST(SmartBehavior, LowPowerSleepsAtMostEveryFiveMinutes) {
    FakePet pet;
    SmartBehavior smart(0, std::nullopt, 0);
    EXPECT_FALSE(smart.perform(100, 19, true, pet.hooks()));
    EXPECT_FALSE(smart.perform(100, 25, false, pet.hooks()));
    EXPECT_TRUE(smart.perform(100, 20, true, pet.hooks()));
    EXPECT_EQ(pet.played, std::vector<std::string>{"sleep"});
    EXPECT_EQ(pet.actionEndsAt, 120);
    pet.current = "idle";
    // 299 s since the reaction at 100 is one too few; the call at 400 reaches the five minutes.
    EXPECT_FALSE(smart.perform(399, 20, true, pet.hooks()));
    // Stamped even when nothing plays.
    pet.refuseStarts = true;
    // Unlike a greeting, a refused start here still sets the cooldown.
    EXPECT_TRUE(smart.perform(400, 20, true, pet.hooks()));
    EXPECT_EQ(smart.lastLowPowerReactionAt(), 400);
}

TEST(SmartBehavior, LongFocusStretchesAfterFortyFiveMinutes) {
    FakePet pet;
    SmartBehavior smart(0, std::string("editor"), 0);
    EXPECT_FALSE(smart.perform(2699, 1, false, pet.hooks()));
    // The 45 minutes are reached, but 30 s without input no longer count as focus; 29 do.
    EXPECT_FALSE(smart.perform(2700, 30, false, pet.hooks()));
    EXPECT_TRUE(smart.perform(2700, 29, false, pet.hooks()));
    EXPECT_EQ(pet.played, std::vector<std::string>{"stretch"});
    // The stretch restarts the focus time, so the next one is due at 2700 + 2700 = 5400.
    EXPECT_EQ(smart.frontmostApplicationSince(), 2700);
    pet.current = "idle";
    EXPECT_FALSE(smart.perform(5399, 1, false, pet.hooks()));
    pet.loaded.erase("stretch");
    EXPECT_TRUE(smart.perform(5400, 1, false, pet.hooks()));
    EXPECT_EQ(pet.played.back(), "observe");
}

TEST(SmartBehavior, SwitchingOffForgetsContextButKeepsCooldowns) {
    FakePet pet;
    SmartBehavior smart(0, std::nullopt, 700);
    // Created as away, the pet greets here, which sets the cooldown stamp that must survive
    // forgetContext.
    smart.perform(10, 1, false, pet.hooks());
    smart.recordApplicationSwitch("x", 20);
    smart.noteReturn();
    smart.forgetContext();
    EXPECT_TRUE(smart.recentApplicationSwitches().empty());
    EXPECT_FALSE(smart.wasSystemAway());
    EXPECT_FALSE(smart.pendingReturnGreeting());
    EXPECT_EQ(smart.lastGreetAt(), 10);
}

} // namespace
} // namespace velvo
