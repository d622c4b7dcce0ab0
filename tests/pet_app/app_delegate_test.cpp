/*
 * Checks how the application delegate starts out, chooses its mode and puts a pet on screen. A
 * launch test fills a pet pack, names it as the resources directory and then launches: an entry
 * called manifest.json there gives single-pet mode, its absence player mode. Other tests go
 * straight to showPet with a directory, a library menu provider and a flag for reading the
 * manifest, then inspect the resulting window and its PetView.
 */
#include "app/app_delegate.h"

#include "pet/pet_view.h"
#include "pet/pet_window.h"
#include "support/pet_pack_fixture.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <gtest/gtest.h>

namespace velvo {
namespace {

using testing::PetPackFixture;

// An unset variable gives false, so a missing environment fails the caller's check. A path that
// does not exist makes is_empty throw, so the folders have to be there before the test runs.
bool isEmptyFolder(const char* variable) {
    const char* folder = std::getenv(variable);
    return folder && std::filesystem::is_empty(folder);
}

TEST(AppDelegate, StartsWithItsInitialStateAndTouchesNoFile) {
    AppDelegate application;
    EXPECT_FALSE(application.isPlayerMode);
    EXPECT_FALSE(application.didFinishLaunching);
    EXPECT_FALSE(application.didStartPetLinkUpdateCheck);
    EXPECT_TRUE(application.libraryShowsCollectionOverview);
    EXPECT_FALSE(application.window);
    EXPECT_EQ(application.petLinkQueue.label(), "com.zantor.velvo.link");
    EXPECT_EQ(application.petLinkDownloadQueue.label(), "com.zantor.velvo.link-download");
    EXPECT_EQ(application.videoProcessingQueue.label(), "com.zantor.velvo.custom-video");
    EXPECT_EQ(application.petPreviewImageCache.maxCost(), 32);
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        EXPECT_TRUE(isEmptyFolder(variable)) << variable;
    }
}

class LaunchTest : public ::testing::Test {
protected:
    // The frames are written first because writeFrames returns the list of frame paths that goes
    // into the manifest.
    void writeIdlePet() {
        nlohmann::json animations;
        animations["idle"] = PetPackFixture::animation(pack.writeFrames("idle", 3), 6, true);
        pack.writeManifest({{"animations", animations}});
    }

    // Declared before the delegate, so it is destroyed after it and outlives the views that were
    // given its directory.
    PetPackFixture pack;
    AppDelegate application;
};

TEST_F(LaunchTest, ManifestInTheResourcesSelectsSinglePetMode) {
    writeIdlePet();
    // Has to come before the launch, which picks the mode from what this directory holds.
    application.setResourcesDirectoryForTesting(pack.directory());
    application.applicationDidFinishLaunching();
    EXPECT_FALSE(application.isPlayerMode);
    EXPECT_TRUE(application.didFinishLaunching);
    // Closing the pet's window ends the application in this mode; player mode gives the opposite
    // answer.
    EXPECT_TRUE(application.applicationShouldTerminateAfterLastWindowClosed());
    EXPECT_FALSE(application.applicationShouldHandleReopen());
    ASSERT_TRUE(application.window);
    PetView* view = application.window->contentView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->currentAction, "idle");
    EXPECT_FALSE(view->libraryMenuProvider);
    EXPECT_FALSE(view->isFallbackBobRunning());
}

TEST_F(LaunchTest, AnyKindOfManifestEntrySelectsSinglePetMode) {
    // A directory of that name cannot be read as a manifest, yet it still selects single-pet mode:
    // the choice goes by the entry's existence, not by its contents.
    std::filesystem::create_directory(pack.directory() / "manifest.json");
    pack.writePicture("pet.png", 32, 32);
    application.setResourcesDirectoryForTesting(pack.directory());
    application.applicationDidFinishLaunching();
    EXPECT_FALSE(application.isPlayerMode);
    ASSERT_TRUE(application.window);
    // Nothing to animate: the still picture bobs.
    PetView* view = application.window->contentView();
    EXPECT_TRUE(view->sequences.empty());
    EXPECT_TRUE(view->isFallbackBobRunning());
    EXPECT_FALSE(view->imageView == nullptr);
}

TEST_F(LaunchTest, WithoutAManifestTheLaunchIsPlayerMode) {
    application.setResourcesDirectoryForTesting(pack.directory());
    application.applicationDidFinishLaunching();
    EXPECT_TRUE(application.isPlayerMode);
    EXPECT_FALSE(application.applicationShouldTerminateAfterLastWindowClosed());
    EXPECT_TRUE(application.didFinishLaunching);
}

TEST_F(LaunchTest, ShowingAPetAgainBuildsANewWindowAndView) {
    writeIdlePet();
    application.showPet(pack.directory(), nullptr, true);
    PetWindow* first = application.window.get();
    // A QPointer turns null if its view is destroyed, so the later comparison does not depend on
    // the old view still being alive.
    QPointer<PetView> firstView = first->contentView();
    application.showPet(pack.directory(), nullptr, true);
    EXPECT_NE(application.window.get(), first);
    EXPECT_NE(application.window->contentView(), firstView.data());
    EXPECT_TRUE(application.window->isVisible());
}

TEST_F(LaunchTest, DegradedPetNeverReadsItsManifest) {
    writeIdlePet();
    // The pack holds a valid manifest, so the empty sequences below show that the false flag kept
    // it from being loaded. The delegate passed here is what the view ends up with as its menu
    // provider.
    application.showPet(pack.directory(), &application, false);
    PetView* view = application.window->contentView();
    EXPECT_TRUE(view->sequences.empty());
    EXPECT_TRUE(view->isFallbackBobRunning());
    EXPECT_EQ(view->libraryMenuProvider.data(), &application);
}

TEST_F(LaunchTest, PetWindowIsASquareOfTheSavedScale) {
    writeIdlePet();
    application.showPet(pack.directory(), nullptr, true);
    const QRect geometry = application.window->geometry();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(geometry.width(), geometry.height());
    // The side lies between 230 and 300 points times 0.85, that is from 195 (195.5 cut off) to
    // 255, plus one for rounding.
    EXPECT_GE(geometry.width(), static_cast<int>(230 * 0.85));
    EXPECT_LE(geometry.width(), static_cast<int>(300 * 0.85) + 1);
    // The bottom-right corner, 28 points from the right and 24 above the bottom.
    EXPECT_NEAR(geometry.x() + geometry.width(), available.right() + 1 - 28, 1);
    // QRect's bottom() is top + height - 1, hence the + 1. With an available area 800 high
    // starting at 0, bottom() is 799 and the window should end at 776, give or take one point.
    EXPECT_NEAR(geometry.y() + geometry.height(), available.bottom() + 1 - 24, 1);
}

TEST_F(LaunchTest, BringingThePetForwardWithoutAWindowDoesNothing) {
    // Nothing has been launched or shown, so the window is still null; the call must tolerate that
    // and not create one.
    application.bringPetWindowToFront();
    EXPECT_FALSE(application.window);
}

TEST_F(LaunchTest, BringingThePetForwardShowsAHiddenWindow) {
    writeIdlePet();
    application.showPet(pack.directory(), nullptr, true);
    application.window->hide();
    application.bringPetWindowToFront();
    EXPECT_TRUE(application.window->isVisible());
}

} // namespace
} // namespace velvo
