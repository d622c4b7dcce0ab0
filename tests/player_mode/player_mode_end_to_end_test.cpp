// The real program installed without a pet of its own, on a private X desktop: it runs in player
// mode and shows the pet of the user's library, or, with an empty library, opens the library
// window.
#include "platform/files.h"
#include "player_mode/installed_velvo.h"
#include "player_mode/library_fixture.h"
#include "support/child_process_handle.h"
#include "support/screenshots.h"
#include "support/test_files.h"
#include "support/x_session.h"

#include <QColor>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::artifactPath;
using testing::ChildProcessHandle;
using testing::InstalledVelvo;
using testing::pixelsOtherThanDesktop;
using testing::plainDesktopColor;
using testing::readBytes;
using testing::XSession;

class PlayerModeEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(testing::samplePetDirectory() / "manifest.json")) {
            GTEST_SKIP() << "the sample pet was not built";
        }
        ASSERT_TRUE(velvo.installed()) << velvo.installOutput();
    }

    InstalledVelvo velvo;
};

TEST_F(PlayerModeEndToEndTest, InstalledVelvoShowsThePetOfTheLibrary) {
    XSession session({.rootColor = plainDesktopColor.name().toStdString()});
    ASSERT_TRUE(session.isReady()) << session.error();
    velvo.addSamplePet("mochi");
    velvo.start(session);
    ASSERT_TRUE(velvo.process().started());

    const auto windows = session.windowsOfProcess(velvo.process().pid(), 20s);
    ASSERT_EQ(windows.size(), 1u) << velvo.output();
    const auto geometry = session.windowGeometry(windows.front());
    ASSERT_TRUE(geometry);
    // The pet window: a square at the bottom right of the 1280 x 800 screen.
    EXPECT_NEAR(geometry->width(), 231, 1);
    EXPECT_EQ(geometry->width(), geometry->height());
    EXPECT_NEAR(geometry->x() + geometry->width(), 1280 - 28, 1);
    EXPECT_NEAR(geometry->y() + geometry->height(), 800 - 24, 1);

    QImage screen;
    for (int attempt = 0; attempt < 50; ++attempt) {
        screen = session.screenshot(artifactPath("player-mode-pet.png"));
        if (!screen.isNull() && pixelsOtherThanDesktop(screen, *geometry) > 5000) {
            break;
        }
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_FALSE(screen.isNull());
    EXPECT_GT(pixelsOtherThanDesktop(screen, *geometry), 5000) << velvo.output();
    // Nothing else is on the screen: no alert, no library window.
    EXPECT_EQ(pixelsOtherThanDesktop(screen, QRect(0, 0, 1280, geometry->top() - 1)), 0);

    const std::string output = velvo.output();
    EXPECT_NE(output.find("[pet] actions declared=15"), std::string::npos) << output;
    // The pet became the current one, for the next launch.
    const auto defaults = nlohmann::json::parse(readBytes(velvo.defaultsFile()), nullptr, false);
    ASSERT_TRUE(defaults.is_object()) << readBytes(velvo.defaultsFile());
    EXPECT_EQ(defaults.value("Velvo.activePetID", ""), "mochi");
    EXPECT_TRUE(fs::exists(velvo.dataHome() / "Velvo/library-index-v1.json"));
    EXPECT_TRUE(velvo.process().isRunning());
}

TEST_F(PlayerModeEndToEndTest, EmptyLibraryOpensTheLibraryWindow) {
    XSession session({.rootColor = plainDesktopColor.name().toStdString()});
    ASSERT_TRUE(session.isReady()) << session.error();
    velvo.start(session);
    ASSERT_TRUE(velvo.process().started());

    const auto windows = session.windowsOfProcess(velvo.process().pid(), 20s);
    ASSERT_EQ(windows.size(), 1u) << velvo.output();
    EXPECT_NE(session.windowProperty(windows.front(), "_NET_WM_NAME").find("我的桌宠"),
              std::string::npos);
    // Player mode made the pets folder for the user to fill.
    EXPECT_TRUE(fs::is_directory(velvo.pets()));
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(session.screenshot(artifactPath("player-mode-empty-library.png")).isNull());
    EXPECT_TRUE(velvo.process().isRunning());
}

} // namespace
} // namespace velvo
