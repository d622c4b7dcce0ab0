// Smart mode inside a pet view, with a fake desktop: the steps in their order, their
// cooldowns, the application switches (this process left out) and the switch itself.
#include "living_pet_fixture.h"

#include <unistd.h>

namespace velvo {
namespace {

using testing::LivingPetTest;

// Each test sets the fake desktop's idle time, power state or switches, fires the behavior timer
// by hand and reads which action the view chose. Time moves only through the manual clock, so the
// cooldowns can be checked to the second. The view has to be idle with its spacing between
// automatic actions lifted before a firing can choose anything, which is what rest() arranges.
class PetViewSmartTest : public LivingPetTest {
protected:
    void SetUp() override {
        LivingPetTest::SetUp();
        writePet({{"idle", 4},
                  {"sleep", 4},
                  {"greet", 4},
                  {"observe", 4},
                  {"stretch", 4},
                  {"react", 4}});
        makeView();
        ASSERT_TRUE(view->isSmartBehaviorEnabled) << "on for a user who never touched it";
        rest();
    }
    // Lifts only the general spacing between automatic actions. The smart context keeps its own
    // cooldowns, so a test can call this and still see a second greeting or observation held back.
    void rest() {
        view->play("idle", false);
        view->nextAutomaticActionAllowedAt = distantPast;
    }
    // Gives the action's full length only while the clock has not moved since it began. The
    // current action must have an end, as the optional is read unchecked.
    double secondsUntilActionEnds() const {
        return std::chrono::duration<double>(*view->actionEndsAt - view->now()).count();
    }
    // The default pid stands for some other process; pass getpid() to act as the pet's own.
    void switchTo(const std::string& app, pid_t pid = 4242) {
        workspace.activate({app, std::nullopt, pid});
    }
    // Six switches, each to an application other than the one before.
    void switchSixTimes() {
        for (int i = 0; i < 6; ++i) {
            switchTo("app-" + std::to_string(nextApplication++));
        }
    }
    // Runs on across calls: the first batch is app-0 to app-5, the next app-6 to app-11.
    int nextApplication = 0;
};

TEST_F(PetViewSmartTest, AwaySleepsAMinuteThenGreetsOnReturn) {
    workspace.idleSeconds = 600;
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "sleep");
    EXPECT_NEAR(secondsUntilActionEnds(), 60, 1e-3);
    EXPECT_TRUE(view->smartContext->wasSystemAway());

    tickAfter(60.1);
    ASSERT_EQ(view->currentAction, "idle");
    view->nextAutomaticActionAllowedAt = distantPast;
    workspace.idleSeconds = 2;
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "greet");
    EXPECT_FALSE(view->smartContext->wasSystemAway());

    // Back again within five minutes: no second greeting.
    rest();
    workspace.idleSeconds = 700;
    view->behaviorTimerFired();
    // The sleep lasts 60 s, so 61 s brings the pet back to idle, yet only about a minute has
    // passed since the greeting.
    tickAfter(61);
    view->nextAutomaticActionAllowedAt = distantPast;
    workspace.idleSeconds = 1;
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "idle");
}

TEST_F(PetViewSmartTest, WakingFromSleepGreetsAtTheNextFiringWithInput) {
    emit workspace.didWake();
    workspace.idleSeconds = 10;
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "idle") << "no fresh input yet";
    workspace.idleSeconds = 1;
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "greet");
}

TEST_F(PetViewSmartTest, LongIdleSleepsTwentySeconds) {
    workspace.idleSeconds = 90;
    // Both conditions now hold and both would give a 20 s sleep, so the action and its length
    // cannot tell which step ran. Only the unset low power time does.
    workspace.lowPower = true;
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "sleep");
    EXPECT_NEAR(secondsUntilActionEnds(), 20, 1e-3);
    EXPECT_FALSE(view->smartContext->lastLowPowerReactionAt()) << "long idle comes first";
}

TEST_F(PetViewSmartTest, SixSwitchesWithinAMinuteObserveAtMostEveryTwoMinutes) {
    // This process itself never counts.
    switchTo("velvo", getpid());
    EXPECT_TRUE(view->smartContext->recentApplicationSwitches().empty());
    // Back and forth between two applications: every switch counts; the same one again not.
    for (int i = 0; i < 6; ++i) {
        switchTo(i % 2 ? "editor" : "browser");
        clock->advance(5);
    }
    // The loop ended on "editor" (i = 5), so this repeat adds nothing. The first switch is 30 s
    // old by now and still counts.
    switchTo("editor");
    EXPECT_EQ(view->smartContext->recentApplicationSwitches().size(), 6u);
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "observe");
    EXPECT_TRUE(view->smartContext->recentApplicationSwitches().empty());

    rest();
    switchSixTimes();
    clock->advance(60);
    switchSixTimes();
    view->lastAmbientActionAt = view->now(); // keep the weighted pick out of the way
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "idle") << "within two minutes of the last";
    // 60 s and 61 s make 121 s since the observation, just past its cooldown. The previous batch
    // is now 61 s old, outside the minute, hence six new switches.
    clock->advance(61);
    switchSixTimes();
    view->lastAmbientActionAt = view->now();
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "observe");
}

TEST_F(PetViewSmartTest, PowerSavingDozesAtMostEveryFiveMinutes) {
    workspace.lowPower = true;
    workspace.idleSeconds = 20;
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "sleep");
    EXPECT_NEAR(secondsUntilActionEnds(), 20, 1e-3);
    tickAfter(21);
    view->nextAutomaticActionAllowedAt = distantPast;
    view->lastAmbientActionAt = view->now();
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "idle");
    // With the 21 s above this makes 321 s since the doze began.
    clock->advance(300);
    view->lastAmbientActionAt = view->now();
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "sleep");
}

TEST_F(PetViewSmartTest, LongFocusStretches) {
    workspace.idleSeconds = 3;
    // One second short of 45 minutes (2700 s); an idle time of 3 s still counts as being at work.
    clock->advance(2699);
    view->lastAmbientActionAt = view->now();
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "idle");
    clock->advance(1);
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "stretch");
    // The stamp set by hand above is a second old, so equality shows that the stretch itself
    // renewed it.
    EXPECT_EQ(view->lastAmbientActionAt, view->now());
}

TEST_F(PetViewSmartTest, SwitchingOffForgetsTheContextButKeepsCooldowns) {
    switchTo("browser");
    emit workspace.sessionDidBecomeActive();
    workspace.idleSeconds = 1;
    view->behaviorTimerFired();
    ASSERT_EQ(view->currentAction, "greet");
    // The greeting has been given by now, so a new switch and a new wake leave something for
    // switching off to clear.
    switchTo("editor");
    emit workspace.screensDidWake();
    view->setSmartBehavior(false);
    EXPECT_EQ(platform::UserDefaults::standard().boolean("Velvo.smartBehavior"), false);
    EXPECT_TRUE(view->smartContext->recentApplicationSwitches().empty());
    EXPECT_FALSE(view->smartContext->pendingReturnGreeting());
    EXPECT_TRUE(view->smartContext->lastGreetAt());
    view->setSmartBehavior(true);
    EXPECT_TRUE(view->smartContext->lastGreetAt());
}

// An action in progress blocks the sleep, but the firing still records the absence.
TEST_F(PetViewSmartTest, WhileActingTheFiringIsUsedUp) {
    view->play("react", true);
    workspace.idleSeconds = 600;
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "react");
    EXPECT_TRUE(view->smartContext->wasSystemAway()) << "still marked away";
}

} // namespace
} // namespace velvo
