// The installed program as the desktop uses it: one instance per user, later starts (from a
// launcher, the desktop entry, or a browser following a quillet: link through xdg-open) reach
// the running one, and the main menu's keys work.
#include "player_mode/installed_velvo.h"
#include "player_mode/library_fixture.h"
#include "support/screenshots.h"
#include "support/x_session.h"

#include <QImage>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcessHandle;
using testing::InstalledVelvo;
using testing::XSession;

constexpr const char* pairLink = "quillet://pair?code=ABCD-EFGH";

class DesktopIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(testing::samplePetDirectory() / "manifest.json")) {
            GTEST_SKIP() << "the sample pet was not built";
        }
        ASSERT_TRUE(session.isReady()) << session.error();
        ASSERT_TRUE(velvo.installed()) << velvo.installOutput();
        velvo.addSamplePet("mochi");
    }

    // Starts the first instance and waits for its pet window.
    void startFirst() {
        velvo.start(session);
        ASSERT_TRUE(velvo.process().started());
        const auto windows = session.windowsOfProcess(velvo.process().pid(), 30s);
        ASSERT_EQ(windows.size(), 1u) << velvo.output();
        petWindow = windows.front();
    }

    // The first instance's visible window that `matches`, waiting up to a generous bound.
    template <typename Match> std::optional<unsigned long> windowWhere(Match matches) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (unsigned long window : session.windowsOfProcess(velvo.process().pid(), 5s)) {
                if (window != petWindow && matches(window)) {
                    return window;
                }
            }
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    std::optional<unsigned long> libraryWindow() {
        return windowWhere([&](unsigned long window) {
            return session.windowProperty(window, "WM_NAME").find("我的桌宠") != std::string::npos;
        });
    }

    // A pairing link with no account service to answer ends in the one warning alert; the user
    // acknowledges it with Return.
    void acknowledgeAlert(unsigned long library) {
        const auto alert = windowWhere([&](unsigned long window) { return window != library; });
        ASSERT_TRUE(alert) << velvo.output();
        session.run("xdotool", {"windowactivate", "--sync", std::to_string(*alert)});
        session.run("xdotool", {"key", "Return"});
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline &&
               session.windowsOfProcess(velvo.process().pid(), 5s).size() > 2) {
            std::this_thread::sleep_for(100ms);
        }
    }

    // Runs another program of the same user to its end.
    std::optional<int> runToEnd(const std::string& executable,
                                const std::vector<std::string>& arguments,
                                const std::string& logName) {
        ChildProcessHandle process =
            velvo.launch(session, executable, arguments, velvo.home() / logName);
        return process.waitForExit(60s);
    }

    std::string velvoExecutable() const { return (velvo.prefix() / "bin/velvo").string(); }

    XSession session{{.rootColor = std::string("#3a7bd5")}};
    InstalledVelvo velvo;
    unsigned long petWindow = 0;
};

TEST_F(DesktopIntegrationTest, ASecondStartWithALinkHandsItToTheRunningInstance) {
    ASSERT_NO_FATAL_FAILURE(startFirst());
    EXPECT_EQ(runToEnd(velvoExecutable(), {pairLink}, "second.log"), 0);
    // The running instance took the link: its library window opened.
    const auto library = libraryWindow();
    ASSERT_TRUE(library) << velvo.output();
    ASSERT_NO_FATAL_FAILURE(acknowledgeAlert(*library));
    // The second start made no window and no second pet.
    EXPECT_EQ(session.windowsOfProcess(velvo.process().pid(), 5s).size(), 2u);
    EXPECT_TRUE(velvo.process().isRunning());
}

TEST_F(DesktopIntegrationTest, APlainSecondStartRaisesTheLibraryWindow) {
    ASSERT_NO_FATAL_FAILURE(startFirst());
    EXPECT_EQ(runToEnd(velvoExecutable(), {}, "second.log"), 0);
    EXPECT_TRUE(libraryWindow()) << velvo.output();
    EXPECT_TRUE(velvo.process().isRunning());
}

TEST_F(DesktopIntegrationTest, AStartAfterACrashTakesOverItsSocket) {
    ASSERT_NO_FATAL_FAILURE(startFirst());
    ::kill(velvo.process().pid(), SIGKILL);
    ASSERT_TRUE(velvo.process().waitForExit(30s));
    ASSERT_TRUE(fs::exists(fs::symlink_status(velvo.runtime() / "Velvo/instance.socket")));

    // The next start is the one instance: it shows the pet, and a later start reaches it.
    ASSERT_NO_FATAL_FAILURE(startFirst());
    EXPECT_EQ(runToEnd(velvoExecutable(), {}, "third.log"), 0);
    EXPECT_TRUE(libraryWindow()) << velvo.output();
}

TEST_F(DesktopIntegrationTest, TheSessionsTerminationSignalEndsItTheOrdinaryWay) {
    ASSERT_NO_FATAL_FAILURE(startFirst());
    const fs::path socket = velvo.runtime() / "Velvo/instance.socket";
    ASSERT_TRUE(fs::exists(fs::symlink_status(socket)));
    // Logging out sends SIGTERM; the program's own ending runs and it exits as from its menu.
    ::kill(velvo.process().pid(), SIGTERM);
    const auto status = velvo.process().waitForExit(60s);
    ASSERT_TRUE(status) << velvo.output();
    EXPECT_EQ(*status, 0) << velvo.output();
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
}

TEST_F(DesktopIntegrationTest, XdgOpenOfAPairingLinkRaisesTheLibraryWindowAndCtrlQQuits) {
    ASSERT_NO_FATAL_FAILURE(startFirst());
    // The desktop entry that `cmake --install` laid down is the link's handler.
    ASSERT_TRUE(fs::exists(velvo.prefix() / "share/applications/velvo.desktop"));
    EXPECT_EQ(runToEnd("xdg-open", {"quillet://pair/ABCD2345?pet=p1"}, "xdg-open.log"), 0);
    const auto library = libraryWindow();
    ASSERT_TRUE(library) << velvo.output();
    ASSERT_NO_FATAL_FAILURE(acknowledgeAlert(*library));
    const auto geometry = session.windowGeometry(*library);
    ASSERT_TRUE(geometry);
    // Drawn once it is mapped; wait for its pixels before looking.
    QImage screen;
    for (int attempt = 0; attempt < 100; ++attempt) {
        screen = session.screenshot(testing::artifactPath("xdg-open-library-window.png"));
        if (!screen.isNull() && screen.pixelColor(geometry->center()) != QColor(0x3a, 0x7b, 0xd5)) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(screen.isNull());
    EXPECT_NE(screen.pixelColor(geometry->center()), QColor(0x3a, 0x7b, 0xd5));

    // The main menu in the window's menu bar: a click on its title opens it.
    const auto opened = session.run("xdotool", {"mousemove", std::to_string(geometry->x() + 24),
                                                std::to_string(geometry->y() + 9), "click", "1"});
    EXPECT_EQ(opened.exitStatus, 0) << opened.output;
    std::optional<unsigned long> menu;
    for (int attempt = 0; attempt < 100 && !menu; ++attempt) {
        for (unsigned long window : session.windowsOfProcess(velvo.process().pid(), 5s)) {
            if (window != petWindow && window != *library) {
                menu = window;
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(menu) << velvo.output();
    const auto menuGeometry = session.windowGeometry(*menu);
    ASSERT_TRUE(menuGeometry);
    // Eight rows, two of them separators: taller than six rows of text.
    EXPECT_GT(menuGeometry->height(), 6 * 18);
    // Drawn once its pixels differ from the window it covers.
    const QImage covered = screen.copy(*menuGeometry);
    bool drawn = false;
    for (int attempt = 0; attempt < 100 && !drawn; ++attempt) {
        const QImage shot = session.screenshot(testing::artifactPath("main-menu.png"));
        drawn = !shot.isNull() && shot.copy(*menuGeometry) != covered;
        if (!drawn) {
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_TRUE(drawn);
    session.run("xdotool", {"key", "Escape"});

    const auto keys = session.run("xdotool", {"windowactivate", "--sync", std::to_string(*library),
                                              "key", "--clearmodifiers", "ctrl+q"});
    EXPECT_EQ(keys.exitStatus, 0) << keys.output;
    EXPECT_EQ(velvo.process().waitForExit(30s), 0) << velvo.output();
}

TEST_F(DesktopIntegrationTest, TheInstalledEntryClaimsTheLinkSchemeWithTheIcon) {
    const fs::path entry = velvo.prefix() / "share/applications/velvo.desktop";
    std::ifstream in(entry);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(text.find("\nExec=velvo %u\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nMimeType=x-scheme-handler/quillet;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=velvo\n"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(velvo.prefix() / "share/icons/hicolor/256x256/apps/velvo.png"));
    // The single-pet bundle of the build tree takes no links.
    std::ifstream bundle(testing::buildDirectory() / "share/velvo/velvo.desktop");
    const std::string bundleText{std::istreambuf_iterator<char>(bundle), {}};
    if (fs::exists(testing::buildDirectory() / "share/velvo/manifest.json")) {
        EXPECT_EQ(bundleText.find("MimeType"), std::string::npos) << bundleText;
    }
}

} // namespace
} // namespace velvo
