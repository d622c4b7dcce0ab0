// Player mode's start with the real library scan on the test run's private data folder.
#include "app/app_delegate.h"
#include "pet/pet_settings.h"
#include "pet/pet_view.h"
#include "pet/pet_window.h"
#include "player_mode/library_window_probe.h"
#include "player_mode/player_mode_test.h"

#include "platform/files.h"
#include "platform/log.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <fstream>
#include <gtest/gtest.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using testing::PetLibraryFolder;
using testing::RecordingAlertPresenter;

using PlayerModeStartTest = testing::PlayerModeTest;

// Which pet each library and saved id lead to; the library is sorted by name, so "Aardvark"
// (which cannot be activated) always comes first.
struct StartCase {
    const char* label;
    bool alpha, bravo, brokenAardvark;
    std::optional<std::string> savedID;
    std::optional<std::string> shownID; // none: no pet window, the library window instead
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.label;
}

class PlayerModeChoiceTest : public PlayerModeStartTest,
                             public ::testing::WithParamInterface<StartCase> {};

TEST_P(PlayerModeChoiceTest, ShowsTheChosenPetAndSavesIt) {
    const StartCase& c = GetParam();
    if (c.alpha) {
        library.addPet("alpha", "Alpha");
    }
    if (c.bravo) {
        library.addPet("bravo", "Bravo");
    }
    if (c.brokenAardvark) {
        library.addDegradedPet("aardvark", "Aardvark", false);
    }
    if (c.savedID) {
        savePetID(*c.savedID);
    }

    application.startPlayerMode();

    EXPECT_TRUE(alerts->requests.empty());
    if (c.shownID) {
        EXPECT_EQ(shownPet(), library.pets() / *c.shownID);
        EXPECT_TRUE(application.window->isVisible());
        EXPECT_EQ(application.activePetID, c.shownID);
        EXPECT_EQ(application.librarySelectedPetID, c.shownID);
        // The activation replaced whatever was saved.
        EXPECT_EQ(savedPetID(), c.shownID);
        EXPECT_FALSE(libraryWindowIsShown());
    } else {
        EXPECT_FALSE(application.window);
        EXPECT_FALSE(application.activePetID);
        EXPECT_FALSE(savedPetID());
        EXPECT_TRUE(libraryWindowIsShown());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerModeChoiceTest,
    ::testing::Values(
        StartCase{"SavedPetPresentAndActivatable", true, true, true, "bravo", "bravo"},
        StartCase{"SavedPetGone", true, true, true, "gone", "alpha"},
        StartCase{"SavedPetCannotBeActivated", false, true, true, "aardvark", "bravo"},
        StartCase{"NothingSaved", true, true, true, std::nullopt, "alpha"},
        StartCase{"OnlyPetsThatCannotBeActivated", false, false, true, "aardvark", std::nullopt},
        StartCase{"EmptyLibrary", false, false, false, "alpha", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PlayerModeStartTest, LibraryScanListsTheBrokenPetItCannotActivate) {
    // What the table above relies on: the broken pet is in the library, first, and inactive.
    library.addPet("bravo", "Bravo");
    library.addDegradedPet("aardvark", "Aardvark", false);
    const auto pets = application.availablePets(true);
    ASSERT_EQ(pets.size(), 2u);
    EXPECT_EQ(pets[0].id, "aardvark");
    EXPECT_TRUE(pets[0].isDegraded);
    EXPECT_FALSE(pets[0].canActivate);
}

TEST_F(PlayerModeStartTest, CreatesTheMissingPetsDirectory) {
    fs::remove_all(library.dataFolder());
    application.startPlayerMode();
    EXPECT_TRUE(fs::is_directory(library.pets()));
    EXPECT_TRUE(alerts->requests.empty());
    EXPECT_FALSE(application.window);
    EXPECT_TRUE(libraryWindowIsShown());
}

TEST_F(PlayerModeStartTest, PetsDirectoryThatCannotBeCreatedGivesTheAlertAndTheLibraryWindow) {
    // A file where the application's data folder should be.
    fs::remove_all(library.dataFolder());
    std::ofstream(library.dataFolder()) << "not a folder";
    savePetID("alpha");

    application.startPlayerMode();

    ASSERT_EQ(alerts->requests.size(), 1u);
    const AlertRequest& alert = alerts->requests.front();
    EXPECT_EQ(alert.style, AlertStyle::warning);
    EXPECT_EQ(alert.messageText, "无法访问宠物库");
    EXPECT_EQ(alert.informativeText, "无法访问“应用程序支持”中的宠物库。");
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"好"});
    EXPECT_FALSE(application.window);
    EXPECT_TRUE(libraryWindowIsShown());
    // Nothing was chosen, so the saved pet stays for the next launch.
    EXPECT_EQ(savedPetID(), "alpha");
    // The library window greets with its empty state.
    EXPECT_TRUE(testing::showsText(application.welcomeWindow->contentView(), "让第一只桌宠入住吧"));
}

TEST_F(PlayerModeStartTest, EmptyLibraryOpensTheLibraryWindowWhichLaterShowsTheFirstPet) {
    application.startPlayerMode();
    ASSERT_TRUE(libraryWindowIsShown());
    QWidget* content = application.welcomeWindow->contentView();
    EXPECT_TRUE(testing::showsText(content, "让第一只桌宠入住吧"));
    EXPECT_TRUE(testing::showsText(content, "我的桌宠  ·  0"));
    EXPECT_TRUE(testing::buttonTitled(content, "连接账号…"));
    // Opening the library again reuses the window.
    QWidget* first = application.welcomeWindow.get();
    application.showPetLibrary();
    EXPECT_EQ(application.welcomeWindow.get(), first);
    // A pet made current with a refresh re-renders the visible window on it.
    library.addPet("alpha", "Alpha");
    application.activate(application.availablePets(true).front(), true);
    EXPECT_TRUE(application.window);
    ASSERT_TRUE(libraryWindowIsShown());
    EXPECT_TRUE(testing::showsText(application.welcomeWindow->contentView(), "Alpha"));
    EXPECT_TRUE(testing::showsText(application.welcomeWindow->contentView(), "●  正在桌面陪伴你"));
}

class LaunchWithoutBundledPetTest : public PlayerModeStartTest {
protected:
    ~LaunchWithoutBundledPetTest() override { QApplication::setQuitOnLastWindowClosed(true); }
    platform::PrivateTemporaryDirectory resources{"velvo-resources-"};
};

TEST_F(LaunchWithoutBundledPetTest, EntersPlayerModeAndShowsTheLibrarysPet) {
    application.isPlayerMode = false;
    library.addPet("alpha", "Alpha");
    application.setResourcesDirectoryForTesting(resources.path());

    application.applicationDidFinishLaunching();

    EXPECT_TRUE(application.isPlayerMode);
    EXPECT_TRUE(application.didFinishLaunching);
    // Closing the pet window must not end player mode.
    EXPECT_FALSE(application.applicationShouldTerminateAfterLastWindowClosed());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    EXPECT_EQ(shownPet(), library.pets() / "alpha");
    PetView* view = application.window->contentView();
    EXPECT_EQ(view->libraryMenuProvider.data(), &application);
    EXPECT_EQ(view->currentAction, "idle");
    EXPECT_EQ(savedPetID(), "alpha");
    EXPECT_TRUE(application.applicationShouldHandleReopen());
}

} // namespace
} // namespace velvo
