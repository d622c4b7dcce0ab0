// Hiding and restoring a pet window: the paw stands in for the pet (a floating button here, as
// the offscreen platform has no tray), clicking it or the timer brings the pet back.
#include "living_pet_fixture.h"

#include "platform/status_item.h"

namespace velvo {
namespace {

using testing::LivingPetTest;

// Runs the hide and restore cycle on a windowed pet whose animation clock and behaviour timer are
// already going, so that stopping and restarting them can be seen. A number of seconds given to
// hidePet starts a restore timer; without one the pet waits for a click on the paw or a direct
// restore. Hiding adds true to hiddenReports and restoring adds false, so comparing the whole list
// also catches a repeated report.
class PetViewHidingTest : public LivingPetTest {
protected:
    void SetUp() override {
        LivingPetTest::SetUp();
        writePet({{"idle", 4}, {"react", 4}});
        makeWindowedView({{200, 100}, {200, 200}});
        view->play("idle", false);
        view->startAnimationClock();
        view->startAutonomousBehavior();
    }
};

TEST_F(PetViewHidingTest, HidingStopsEverythingAndThePawBringsThePetBack) {
    view->hidePet(std::nullopt);
    EXPECT_TRUE(view->isPetHidden());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(view->isAnimationClockStarted());
    EXPECT_FALSE(view->behaviorTimer);
    EXPECT_FALSE(view->hiddenRestoreTimer);
    EXPECT_EQ(hiddenReports, std::vector<bool>{true});
    ASSERT_FALSE(view->statusItem->isInSystemTray());
    QWidget* paw = view->statusItem->floatingButton();
    ASSERT_TRUE(paw);
    EXPECT_TRUE(paw->isVisible());
    EXPECT_EQ(paw->toolTip(), QString::fromUtf8("点此找回桌宠"));

    QTest::mouseClick(paw, Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_FALSE(view->isPetHidden());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(view->isAnimationClockStarted());
    EXPECT_TRUE(view->behaviorTimer);
    EXPECT_EQ(hiddenReports, (std::vector<bool>{true, false}));
}

TEST_F(PetViewHidingTest, TheTimerBringsThePetBackByItself) {
    view->hidePet(0.3);
    ASSERT_TRUE(view->hiddenRestoreTimer);
    // The 5000 ms are only a ceiling for slow machines; the wait ends as soon as the pet is back.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !view->isPetHidden(); }, 5000));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(view->hiddenRestoreTimer);
}

TEST_F(PetViewHidingTest, ClickingThePawCancelsTheTimer) {
    view->hidePet(0.4);
    view->restoreHiddenPet();
    EXPECT_FALSE(view->hiddenRestoreTimer);
    // Waits past the 400 ms of the cancelled timer; had it still fired, a second false could show
    // up in the reports.
    QTest::qWait(600);
    EXPECT_FALSE(view->isPetHidden());
    EXPECT_EQ(hiddenReports, (std::vector<bool>{true, false})) << "no second return";
}

TEST_F(PetViewHidingTest, HidingTwiceKeepsTheFirstHiding) {
    view->hidePet(std::nullopt);
    view->hidePet(3600);
    EXPECT_FALSE(view->hiddenRestoreTimer) << "still hidden without a timer";
    EXPECT_EQ(hiddenReports, std::vector<bool>{true});
}

TEST_F(PetViewHidingTest, RestoringAVisiblePetOnlyRevealsIt) {
    // Qt places a window by its top-left corner while y grows upwards here, hence the lower edge
    // at 100 plus the height of 200.
    const platform::Rect visible = platform::allScreens().front().visibleFrame;
    // Half off the right edge: pushed fully inside.
    window->move(platform::toQtPoint({visible.maxX() - 100, 100 + 200}));
    view->restoreHiddenPet();
    EXPECT_NEAR(windowFrame().maxX(), visible.maxX(), 1);
    EXPECT_EQ(hiddenReports, std::vector<bool>{false});
    EXPECT_TRUE(window->isVisible());
}

} // namespace
} // namespace velvo
