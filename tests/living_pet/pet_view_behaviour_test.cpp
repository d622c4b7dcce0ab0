// The behaviour engine inside a real pet view: the timer's firings, the weighted pick with a
// scripted random source, sleep by the hour, walks with mirroring, and petting.
#include "living_pet_fixture.h"

#include <QEnterEvent>
#include <QMouseEvent>

namespace velvo {
namespace {

using testing::LivingPetTest;
using testing::localDate;

class PetViewBehaviorTest : public LivingPetTest {
protected:
    void SetUp() override {
        LivingPetTest::SetUp();
        platform::UserDefaults::standard().setBoolean("Velvo.smartBehavior", false);
    }
    // Plays idle and lets the 1-3 s hold-off after it pass.
    void rest() {
        view->play("idle", false);
        view->nextAutomaticActionAllowedAt = distantPast;
    }
};

TEST_F(PetViewBehaviorTest, TimerFiringPicksFromTheDayTable) {
    // Day weights in order: walk 30, sleep 30, stretch 25, react 15, kiss 12, hug 14, hoist 10
    // (total 136). Without walk: sleep [0,30), stretch [30,55), react [55,70), kiss [70,82),
    // hug [82,96), hoist [96,106).
    writePet({{"idle", 4},
              {"sleep", 4},
              {"stretch", 4},
              {"react", 4},
              {"kiss", 4},
              {"hug", 4},
              {"hoist", 4}});
    makeView();
    struct Case {
        double r; // out of 106
        const char* action;
    };
    for (const Case& c : {Case{0, "sleep"}, Case{29.99, "sleep"}, Case{30, "stretch"},
                          Case{54.99, "stretch"}, Case{55, "react"}, Case{70, "kiss"},
                          Case{82, "hug"}, Case{96, "hoist"}, Case{105.99, "hoist"}}) {
        rest();
        random->fractions = {c.r / 106};
        view->behaviorTimerFired();
        EXPECT_EQ(view->currentAction, c.action) << c.r;
    }
}

TEST_F(PetViewBehaviorTest, TimerFiringHoldsOffWhenItMust) {
    writePet({{"idle", 4}, {"react", 4}});
    makeView();
    rest();
    view->isQuietMode = true;
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "idle") << "quiet mode";
    view->isQuietMode = false;

    view->dragStartScreenPoint = platform::Point{10, 10};
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "idle") << "press in progress";
    view->dragStartScreenPoint.reset();

    view->nextAutomaticActionAllowedAt = addingSeconds(view->now(), 1);
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "idle") << "hold-off after the last action";

    view->nextAutomaticActionAllowedAt = distantPast;
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "react");
    // Not idle: the next firing starts nothing else.
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "react");
}

TEST_F(PetViewBehaviorTest, SmartModeWaitsFortyFiveSecondsBetweenPicks) {
    writePet({{"idle", 4}, {"react", 4}});
    makeView();
    view->isSmartBehaviorEnabled = true;
    rest();
    view->lastAmbientActionAt = view->now();
    clock->advance(44);
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "idle");
    clock->advance(1);
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "react");
    EXPECT_EQ(view->lastAmbientActionAt, view->now());
}

TEST_F(PetViewBehaviorTest, NoTableActionNeverActs) {
    writePet({{"idle", 4}, {"greet", 4}});
    makeView();
    rest();
    view->behaviorTimerFired();
    EXPECT_EQ(view->currentAction, "idle");
}

TEST_F(PetViewBehaviorTest, SleepLengthFollowsTheHourAndEndsInTheTick) {
    writePet({{"idle", 4}, {"sleep", 4}, {"react", 4}});
    struct Case {
        int hour;
        int minute;
        double seconds;
    };
    for (const Case& c : {Case{22, 59, 6.5}, Case{23, 0, 60}, Case{6, 59, 60}, Case{7, 0, 6.5}}) {
        clock = std::make_shared<ManualPetTimeSource>(1000, localDate(c.hour, c.minute));
        makeView();
        rest();
        // At night sleep takes 70 of 100; by day it is the second row. A draw at 0.2 lands in
        // sleep by night, in sleep by day only when walk is absent (it is): sleep [0,30) of 45.
        random->fractions = {0.2};
        view->behaviorTimerFired();
        ASSERT_EQ(view->currentAction, "sleep") << c.hour << ":" << c.minute;
        ASSERT_TRUE(view->actionEndsAt);
        EXPECT_NEAR(std::chrono::duration<double>(*view->actionEndsAt - view->now()).count(),
                    c.seconds, 1e-3);
        tickAfter(c.seconds - 0.05);
        EXPECT_EQ(view->currentAction, "sleep");
        tickAfter(0.1);
        EXPECT_EQ(view->currentAction, "idle") << "the tick ends the sleep";
    }
}

TEST_F(PetViewBehaviorTest, NightFavoursSleep) {
    writePet({{"idle", 4}, {"sleep", 4}, {"react", 4}});
    clock = std::make_shared<ManualPetTimeSource>(1000, localDate(23));
    makeView();
    // Night: sleep 70, react 30. 0.69 lands in sleep, 0.71 in react.
    for (const auto& [fraction, action] : {std::pair{0.69, "sleep"}, std::pair{0.71, "react"}}) {
        rest();
        random->fractions = {fraction};
        view->behaviorTimerFired();
        EXPECT_EQ(view->currentAction, action) << fraction;
    }
}

TEST_F(PetViewBehaviorTest, DesktopWalkMovesTheWindowAndMirrors) {
    writePet({{"idle", 4}, {"walk", 4}});
    // Offscreen: one 800 × 600 screen.
    makeWindowedView({{300, 100}, {200, 200}});
    const platform::Rect visible = platform::allScreens().front().visibleFrame;
    const double lo = visible.minX() + 8;
    const double hi = visible.maxX() - 200 - 8;

    // Walking left: target below x, mirrored.
    random->fractions = {0.0};
    view->beginWalk(true);
    ASSERT_EQ(view->currentAction, "walk");
    ASSERT_TRUE(view->walkTargetX);
    EXPECT_DOUBLE_EQ(*view->walkTargetX, lo);
    EXPECT_TRUE(view->isMirrored);
    EXPECT_TRUE(view->imageView->isMirrored());

    tickAfter(1.0 / 60); // the first tick after the clock starts: 1/60 s
    view->lastTickUptime = clock->uptime();
    tickAfter(0.1); // 8.4 points
    EXPECT_NEAR(windowFrame().minX(), 300 - 8.4 - 84.0 / 60, 1.01);
    for (int i = 0; i < 100 && view->currentAction == "walk"; ++i) {
        tickAfter(0.1);
    }
    EXPECT_EQ(view->currentAction, "idle") << "arrived";
    EXPECT_NEAR(windowFrame().minX(), lo, 1.0);
    EXPECT_FALSE(view->walkTargetX);
    EXPECT_FALSE(view->isMirrored);
    EXPECT_FALSE(view->imageView->isMirrored());

    // A random target within 80 points is replaced by the far end; walking right is not
    // mirrored.
    random->fractions = {(windowFrame().minX() + 40 - lo) / (hi - lo)};
    view->beginWalk(true);
    ASSERT_TRUE(view->walkTargetX);
    EXPECT_DOUBLE_EQ(*view->walkTargetX, hi);
    EXPECT_FALSE(view->isMirrored);
}

// A resting pet ticks only at its frame times; the time since the last resting tick is no stall
// of the display, so the first walking tick is a first tick and steps 1/60 s, not 0.1 s.
TEST_F(PetViewBehaviorTest, TheFirstWalkStepAfterRestIsASmallOne) {
    writePet({{"idle", 4}, {"walk", 4}});
    makeWindowedView({{300, 100}, {200, 200}});
    view->play("idle", false);
    view->startAnimationClock();
    tickAfter(0.1);
    tickAfter(0.1);
    ASSERT_FALSE(view->isTickingEveryRefresh()) << "the pet rests";
    clock->advance(0.09); // the behaviour timer fires between two resting ticks
    random->fractions = {0.0};
    view->beginWalk(true);
    ASSERT_TRUE(view->walkTargetX);
    EXPECT_TRUE(view->isTickingEveryRefresh());
    const double before = view->petWindowFrame()->minX();
    tickAfter(1.0 / 60);
    EXPECT_NEAR(before - view->petWindowFrame()->minX(), 84.0 / 60, 1e-6);
    view->stopAnimationClock();
}

TEST_F(PetViewBehaviorTest, WalkNeedsRoomAndAWindow) {
    writePet({{"idle", 4}, {"walk", 4}});
    makeView();
    view->beginWalk(true);
    EXPECT_EQ(view->currentAction, "idle") << "no window";

    // A window as wide as the screen less 16 points leaves no room.
    const double width = platform::allScreens().front().visibleFrame.width() - 16;
    makeWindowedView({{0, 100}, {width, 200}});
    view->beginWalk(true);
    EXPECT_EQ(view->currentAction, "idle");
    EXPECT_FALSE(view->walkTargetX);
}

TEST_F(PetViewBehaviorTest, SceneWalkStepsAndPersistsOnArrival) {
    writePet({{"idle", 4}, {"walk", 4}},
             {{"scenes", {{{"id", "meadow"}, {"file", "scenes/meadow.png"}}}}});
    pack.writePicture("scenes/meadow.png", 160, 90);
    makeWindowedView({{100, 100}, {200, 200}});
    view->activateScene(0);
    ASSERT_TRUE(view->activeSceneIndex);
    view->scenePetOffset.x = 0.5;
    // Target 1.0 of the range: hi, to the right.
    random->fractions = {1.0};
    view->beginWalk(true);
    ASSERT_TRUE(view->walkTargetSceneX);
    const double target = *view->walkTargetSceneX;
    EXPECT_GT(target, 0.5);
    EXPECT_FALSE(view->isMirrored);
    const double step = 1.4 / view->width();
    tickAfter(0.5); // a long tick moves one step all the same
    EXPECT_NEAR(view->scenePetOffset.x, 0.5 + step, 1e-9);
    for (int i = 0; i < 10000 && view->currentAction == "walk"; ++i) {
        tickAfter(1.0 / 60);
    }
    EXPECT_EQ(view->currentAction, "idle");
    EXPECT_DOUBLE_EQ(view->scenePetOffset.x, target);
    EXPECT_EQ(platform::UserDefaults::standard().number("Velvo.scenePetOffsetX"), target);
}

TEST_F(PetViewBehaviorTest, PickupLandsAfterOneAndAHalfSeconds) {
    writePet({{"idle", 4}, {"pickup", 40}, {"land", 40}, {"react", 4}});
    makeView();
    view->playUserAction("pickup");
    EXPECT_EQ(view->currentAction, "pickup");
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->currentAction == "land"; }, 60000));

    view->playUserAction("pickup");
    view->playUserAction("react");
    // A timer of the same length started after the view's fires after it, however late both
    // come on a loaded machine.
    bool viewTimerHasFired = false;
    QTimer::singleShot(1500, [&] { viewTimerHasFired = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewTimerHasFired; }, 60000));
    EXPECT_EQ(view->currentAction, "react") << "another action started meanwhile";
}

class PetViewPettingTest : public LivingPetTest {
protected:
    void SetUp() override {
        LivingPetTest::SetUp();
        writePet({{"idle", 4}, {"petted", 40}});
        makeView();
        view->play("idle", false);
    }
    void hover() {
        view->isMouseInside = true;
        view->hoverStationarySince = view->now();
    }
};

TEST_F(PetViewPettingTest, RestingTwoSecondsPetsOncePerMinute) {
    hover();
    tickAfter(1.9);
    EXPECT_EQ(view->currentAction, "idle");
    tickAfter(0.1);
    EXPECT_EQ(view->currentAction, "petted");
    EXPECT_EQ(PetView::sessionPettedCount, 1);

    // Resting again within the minute: nothing until the minute has passed.
    view->play("idle", true);
    hover();
    tickAfter(57.9);
    EXPECT_EQ(view->currentAction, "idle");
    tickAfter(2);
    EXPECT_EQ(view->currentAction, "idle") << "59.9 s after the first";
    tickAfter(0.2);
    EXPECT_EQ(view->currentAction, "petted");
}

TEST_F(PetViewPettingTest, APointerThatKeepsMovingIsNotPetting) {
    const auto at = [&](int x) {
        return platform::fromQtPoint(QPointF(view->mapToGlobal(QPoint(x, 100))));
    };
    movePointer(at(60));
    QEnterEvent enter(QPointF(60, 100), QPointF(60, 100), QPointF(platform::toQtPoint(at(60))));
    QCoreApplication::sendEvent(view, &enter);
    // Moves without a button, every half second for three seconds.
    for (int step = 1; step <= 6; ++step) {
        tickAfter(0.5);
        movePointer(at(60 + 4 * step));
        QMouseEvent move(QEvent::MouseMove, QPointF(60 + 4 * step, 100),
                         QPointF(platform::toQtPoint(at(60 + 4 * step))), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &move);
        ASSERT_EQ(view->currentAction, "idle") << "after " << step * 0.5 << " s of moving";
    }
    tickAfter(1.9);
    EXPECT_EQ(view->currentAction, "idle");
    tickAfter(0.1);
    EXPECT_EQ(view->currentAction, "petted") << "two seconds after the last move";
}

TEST_F(PetViewPettingTest, NeedsTheButtonsUpAndNoPress) {
    hover();
    workspace.buttons = 1;
    tickAfter(3);
    EXPECT_EQ(view->currentAction, "idle") << "a button is down somewhere";
    workspace.buttons = 0;
    view->dragStartScreenPoint = platform::Point{1, 1};
    tickAfter(0.1);
    EXPECT_EQ(view->currentAction, "idle") << "a press is in progress";
    view->dragStartScreenPoint.reset();
    view->isMouseInside = false;
    tickAfter(0.1);
    EXPECT_EQ(view->currentAction, "idle") << "pointer outside";
    view->isMouseInside = true;
    tickAfter(0.1);
    EXPECT_EQ(view->currentAction, "petted");
}

TEST_F(PetViewPettingTest, ThirdPettingSpeedsTheTimerUpForEveryLaterView) {
    view->startAutonomousBehavior();
    EXPECT_EQ(view->behaviorTimer->interval(), 7500);
    for (int i = 0; i < 3; ++i) {
        view->play("idle", true);
        hover();
        tickAfter(61);
        EXPECT_EQ(view->currentAction, "petted");
    }
    EXPECT_EQ(PetView::sessionPettedCount, 3);
    EXPECT_EQ(view->behaviorTimer->interval(), 5000);
    makeView();
    view->startAutonomousBehavior();
    EXPECT_EQ(view->behaviorTimer->interval(), 5000);
    // The minute's gap holds across views too.
    view->play("idle", false);
    hover();
    tickAfter(3);
    EXPECT_EQ(view->currentAction, "idle");
}

} // namespace
} // namespace velvo
