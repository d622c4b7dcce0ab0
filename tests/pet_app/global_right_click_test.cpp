#include "app/app_delegate.h"

#include "pet/pet_view.h"
#include "pet/pet_window.h"
#include "pet/pet_workspace.h"
#include "platform/screens.h"
#include "support/fake_workspace.h"
#include "support/pet_pack_fixture.h"

#include <QCursor>
#include <QTest>
#include <gtest/gtest.h>

namespace velvo {
namespace {

using testing::PetPackFixture;

// The desktop-wide right-click fallback, driven by a fake desktop: it opens the pet's menu only
// for a press over the visible pet window, and never for a press the window took itself.
class GlobalRightClickTest : public ::testing::Test {
protected:
    void SetUp() override {
        setPetWorkspace(&workspace);
        setPetContextMenuPresenter([this](PetView&, platform::Point) { ++presented; });
        nlohmann::json animations;
        animations["idle"] = PetPackFixture::animation(pack.writeFrames("idle", 2), 6, true);
        pack.writeManifest({{"animations", animations}});
        application = std::make_unique<AppDelegate>();
        application->setResourcesDirectoryForTesting(pack.directory());
        application->applicationDidFinishLaunching();
    }
    void TearDown() override {
        application.reset();
        setPetContextMenuPresenter(nullptr);
        setPetWorkspace(nullptr);
    }

    // Reports a right press on the desktop and waits until the pet view has decided.
    void desktopRightPress() {
        emit workspace.rightMouseDown();
        QTest::qWait(400);
    }
    void pointAtPet() {
        const auto frame = platform::fromQtRect(QRectF(application->petWindow()->frameGeometry()));
        QCursor::setPos(platform::toQtPoint({frame.midX(), frame.midY()}));
    }

    ::velvo::testing::FakeWorkspace workspace;
    PetPackFixture pack;
    std::unique_ptr<AppDelegate> application;
    int presented = 0;
};

TEST_F(GlobalRightClickTest, InstalledAtLaunchAndRemovedAtTermination) {
    EXPECT_TRUE(application->globalRightClickMonitor);
    application->applicationWillTerminate();
    EXPECT_FALSE(application->globalRightClickMonitor);
    pointAtPet();
    desktopRightPress();
    EXPECT_EQ(presented, 0);
}

TEST_F(GlobalRightClickTest, OpensTheMenuOnlyOverTheVisiblePet) {
    ASSERT_TRUE(application->petWindow());
    pointAtPet();
    desktopRightPress();
    EXPECT_EQ(presented, 1);

    QCursor::setPos(0, 0);
    desktopRightPress();
    EXPECT_EQ(presented, 1) << "a press beside the pet window";

    pointAtPet();
    application->petWindow()->hide();
    desktopRightPress();
    EXPECT_EQ(presented, 1) << "a press while the pet is put away";
}

TEST_F(GlobalRightClickTest, APressTheWindowTookItselfIsNotActedOnTwice) {
    pointAtPet();
    PetView* view = application->petWindow()->contentView();
    ASSERT_TRUE(view);
    const QPoint inside = view->rect().center();
    QTest::mousePress(view, Qt::RightButton, Qt::NoModifier, inside);
    QTest::mouseRelease(view, Qt::RightButton, Qt::NoModifier, inside);
    EXPECT_EQ(presented, 1);
    desktopRightPress(); // the desktop's report of that same press
    EXPECT_EQ(presented, 1);
}

} // namespace
} // namespace velvo
