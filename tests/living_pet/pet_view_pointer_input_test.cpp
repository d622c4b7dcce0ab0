// Pointer input on a pet window on the offscreen platform: clicks, the five-click proposal,
// the drag thresholds, dragging the pet inside a scene, hovering and the right click.
#include "living_pet_fixture.h"

#include "pet/own_pointer_press_log.h"

namespace velvo {
namespace {

using testing::LivingPetTest;

class PetViewPointerTest : public LivingPetTest {
protected:
    void SetUp() override {
        LivingPetTest::SetUp();
        writePet({{"idle", 4},
                  {"react", 40},
                  {"propose", 40},
                  {"pickup", 40},
                  {"land", 40},
                  {"walk", 4}},
                 {{"scenes", {{{"id", "meadow"}, {"file", "scenes/meadow.png"}}}}});
        pack.writePicture("scenes/meadow.png", 200, 100);
        makeWindowedView({{200, 150}, {200, 200}});
        view->play("idle", false);
    }
    platform::Point centre() const { return viewPoint(100, 100); }
};

TEST_F(PetViewPointerTest, ClickReactsAndTheFifthWithinTwelveSecondsProposes) {
    for (int i = 1; i <= 4; ++i) {
        click(centre());
        EXPECT_EQ(view->currentAction, "react") << i;
        clock->advance(2);
    }
    click(centre());
    EXPECT_EQ(view->currentAction, "propose");
    // The count starts again.
    view->play("idle", true);
    click(centre());
    EXPECT_EQ(view->currentAction, "react");
    EXPECT_EQ(view->recentTapTimes.recentTapTimes().size(), 1u);
    // A pause of more than 12 s drops the older clicks.
    for (int i = 0; i < 3; ++i) {
        clock->advance(1);
        click(centre());
    }
    clock->advance(12.5);
    click(centre());
    EXPECT_EQ(view->currentAction, "react");
    EXPECT_EQ(view->recentTapTimes.recentTapTimes().size(), 1u);
}

TEST_F(PetViewPointerTest, FourPointsIsAClickFivePointsMovesTheWindow) {
    const platform::Rect before = windowFrame();
    press(centre());
    EXPECT_TRUE(view->dragStartScreenPoint);
    dragTo({centre().x + 4, centre().y});
    release({centre().x + 4, centre().y});
    EXPECT_EQ(view->currentAction, "react");
    EXPECT_EQ(windowFrame(), before);
    EXPECT_FALSE(view->dragStartScreenPoint);

    view->play("idle", true);
    const platform::Point start = centre();
    press(start);
    dragTo({start.x + 5, start.y});
    EXPECT_TRUE(view->didDrag);
    EXPECT_EQ(view->currentAction, "pickup");
    EXPECT_NEAR(windowFrame().minX(), before.minX() + 5, 1);
    dragTo({start.x + 60, start.y - 40});
    EXPECT_NEAR(windowFrame().minX(), before.minX() + 60, 1);
    EXPECT_NEAR(windowFrame().minY(), before.minY() - 40, 1);
    release({start.x + 60, start.y - 40});
    EXPECT_EQ(view->currentAction, "land");
    EXPECT_FALSE(view->didDrag);
    EXPECT_FALSE(view->dragStartWindowOrigin);
}

TEST_F(PetViewPointerTest, PressStopsAWalkAtOnce) {
    view->beginWalk(true);
    ASSERT_EQ(view->currentAction, "walk");
    press(centre());
    EXPECT_EQ(view->currentAction, "idle");
    EXPECT_FALSE(view->walkTargetX);
    release(centre());
}

TEST_F(PetViewPointerTest, PetInASceneIsDraggedWithinTheView) {
    view->activateScene(0);
    ASSERT_TRUE(view->activeSceneIndex);
    const QRect pet = view->imageView->geometry();
    const platform::Point onPet = viewPoint(pet.center().x(), pet.center().y());
    const platform::Point startOffset = view->scenePetOffset;
    const platform::Rect before = windowFrame();

    press(onPet);
    EXPECT_TRUE(view->isDraggingPetInScene);
    dragTo({onPet.x + 2, onPet.y});
    EXPECT_FALSE(view->didDrag) << "3 points are the threshold in a scene";
    EXPECT_NEAR(view->scenePetOffset.x, startOffset.x + 2.0 / view->width(), 1e-9)
        << "the pet follows below the threshold";
    dragTo({onPet.x + 4000, onPet.y + 4000});
    EXPECT_TRUE(view->didDrag);
    EXPECT_EQ(view->currentAction, "pickup");
    EXPECT_EQ(view->scenePetOffset, (platform::Point{1, 1})) << "clamped to the view";
    release({onPet.x + 4000, onPet.y + 4000});
    EXPECT_EQ(view->currentAction, "land");
    EXPECT_EQ(windowFrame(), before) << "the window stays";
    EXPECT_EQ(platform::UserDefaults::standard().number("Velvo.scenePetOffsetX"), 1.0);

    // A click on the pet reacts and does not count towards proposing.
    view->play("idle", true);
    const QRect moved = view->imageView->geometry();
    click(viewPoint(moved.center().x(), moved.center().y()));
    EXPECT_EQ(view->currentAction, "react");
    EXPECT_TRUE(view->recentTapTimes.recentTapTimes().empty());
}

TEST_F(PetViewPointerTest, HoverStampsAndAReleaseInsideRestartsTheRest) {
    movePointer(centre());
    // The toolkit's events carry the pointer's place on the screen, as a real pointer's do.
    QEnterEvent enter(QPointF(localOf(centre())), QPointF(localOf(centre())),
                      QPointF(platform::toQtPoint(centre())));
    QCoreApplication::sendEvent(view, &enter);
    EXPECT_TRUE(view->isMouseInside);
    ASSERT_TRUE(view->hoverStationarySince);
    const PetDate entered = *view->hoverStationarySince;

    // The toolkit reporting a movement while the pointer itself stayed (the window moved under
    // it) does not restart the rest.
    clock->advance(1);
    QMouseEvent still(QEvent::MouseMove, QPointF(50, 50), QPointF(platform::toQtPoint(centre())),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &still);
    EXPECT_EQ(view->hoverStationarySince, entered);
    // A real movement, without a button held, does.
    clock->advance(1);
    const platform::Point moved{centre().x + 3, centre().y};
    movePointer(moved);
    QMouseEvent move(QEvent::MouseMove, QPointF(localOf(moved)),
                     QPointF(platform::toQtPoint(moved)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    EXPECT_EQ(view->hoverStationarySince, view->now());

    press(centre());
    EXPECT_FALSE(view->hoverStationarySince) << "a press clears it";
    clock->advance(1);
    release(centre());
    EXPECT_EQ(view->hoverStationarySince, view->now()) << "released inside";

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    EXPECT_FALSE(view->isMouseInside);
    EXPECT_FALSE(view->hoverStationarySince);
}

TEST_F(PetViewPointerTest, DesktopReportOfTheWindowsOwnRightPressIsNotActedOnTwice) {
    int presented = 0;
    setPetContextMenuPresenter([&presented](PetView&, platform::Point) { ++presented; });
    // The window's own right press, then the desktop-wide monitor's report of the same press.
    press(centre(), Qt::RightButton);
    EXPECT_EQ(presented, 1);
    view->handleDesktopRightPress();
    QTest::qWait(static_cast<int>(OwnPointerPressLog::settleDelay * 1000) + 150);
    EXPECT_EQ(presented, 1);

    // The desktop's report first and the window's own a moment later: still once.
    clock->advance(10);
    view->handleDesktopRightPress();
    clock->advance(0.05);
    press(centre(), Qt::RightButton);
    QTest::qWait(static_cast<int>(OwnPointerPressLog::settleDelay * 1000) + 150);
    EXPECT_EQ(presented, 2);

    // A press that only the desktop saw, over the pet window: opens the panel.
    clock->advance(10);
    view->handleDesktopRightPress();
    QTest::qWait(static_cast<int>(OwnPointerPressLog::settleDelay * 1000) + 150);
    EXPECT_EQ(presented, 3);

    // Elsewhere on the screen: nothing.
    clock->advance(10);
    movePointer({5, 5});
    view->handleDesktopRightPress();
    QTest::qWait(static_cast<int>(OwnPointerPressLog::settleDelay * 1000) + 150);
    EXPECT_EQ(presented, 3);
    setPetContextMenuPresenter(nullptr);
}

} // namespace
} // namespace velvo
