// The control panel of the installed program (player mode: no pet in its own resources, the
// sample pet in its library) on a private X desktop: the footer holds the library button, which
// opens the library window and closes the panel, beside a small quit button, which ends Velvo.
// The screenshot is kept in build/test-artifacts/control-panel-player-mode.png.
#include "panel/pet_control_window.h"

#include "support/child_process_handle.h"
#include "support/x_session.h"

#include "platform/files.h"

#include <QColor>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::XSession;

// Polls until the condition holds or the time is up. The condition runs at least once and may run
// many times, so it has to bear repetition. The steady clock keeps the limit independent of
// changes to the system time.
bool waitFor(std::chrono::milliseconds timeout, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    // One last look, for a change that came during the final sleep.
    return condition();
}

// Gives each test its own folder tree, X session and running program. Tests find the panel through
// openPanel() and click at positions relative to its card.
class ControlPanelPlayerModeTest : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so tests can count on a
    // started program and a known pet window.
    void SetUp() override {
        const fs::path build = testing::buildDirectory();
        if (!fs::exists(build / "sample-pet/manifest.json")) {
            GTEST_SKIP() << "the sample pet was not built";
        }
        // The installed layout: bin/velvo and share/velvo/ with the icon sheet only.
        fs::create_directories(root.path() / "prefix/bin");
        // The folders have to exist first, because copy_file does not create them.
        fs::create_directories(root.path() / "prefix/share/velvo");
        fs::copy_file(build / "bin/velvo", root.path() / "prefix/bin/velvo");
        fs::copy_file(build / "share/velvo/action-icons-v1.png",
                      root.path() / "prefix/share/velvo/action-icons-v1.png");
        fs::create_directories(home() / ".local/share/Velvo/pets");
        fs::copy(build / "sample-pet", home() / ".local/share/Velvo/pets/mochi",
                 fs::copy_options::recursive);
        fs::create_directories(home() / ".config/Velvo");
        // The temporary stream is closed at the end of this statement, so the settings are on disk
        // before the program starts.
        std::ofstream(home() / ".config/Velvo/defaults.json") << R"({"Velvo.quietMode": true})";
        fs::create_directories(root.path() / "runtime");
        // The XDG specification requires a runtime directory that only its owner can access.
        // Replacing the permissions gives exactly that mode whatever the umask.
        fs::permissions(root.path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);

        session = std::make_unique<XSession>(
            testing::XSessionOptions{.rootColor = std::string("#3a7bd5")});
        ASSERT_TRUE(session->isReady()) << session->error();
        testing::Environment environment = session->clientEnvironment();
        // Home and all XDG folders point into the temporary tree, so the program finds the pet and
        // settings placed above and not those of the user running the test.
        environment.insert(environment.end(),
                           {{"HOME", home().string()},
                            {"XDG_CONFIG_HOME", (home() / ".config").string()},
                            {"XDG_DATA_HOME", (home() / ".local/share").string()},
                            {"XDG_STATE_HOME", (home() / ".local/state").string()},
                            {"XDG_CACHE_HOME", (home() / ".cache").string()},
                            {"XDG_RUNTIME_DIR", (root.path() / "runtime").string()}});
        velvo = testing::ChildProcessHandle({(root.path() / "prefix/bin/velvo").string(),
                                             {},
                                             environment,
                                             root.path() / "output.log",
                                             {}});
        ASSERT_TRUE(velvo.started());
        const auto windows = session->windowsOfProcess(velvo.pid(), 30s);
        // No panel has been asked for yet, so the single window must be the pet's. Its id is kept
        // to tell it from windows opened later.
        ASSERT_EQ(windows.size(), 1u);
        petWindow = windows[0];
    }

    fs::path home() const { return root.path() / "home"; }
    // A failed assertion leaves only this helper: the test is marked as failed, but its caller
    // carries on.
    void xdotool(const std::vector<std::string>& arguments) const {
        const auto result = session->run("xdotool", arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.output;
    }
    // The panel's windows: the pet's and the library window are of other widths.
    std::vector<unsigned long> panels() const {
        std::vector<unsigned long> found;
        for (unsigned long id : session->windowsOfProcess(velvo.pid(), 200ms)) {
            // A window can close between the listing and this query; without a geometry it is
            // passed over.
            const auto geometry = session->windowGeometry(id);
            // Excluding the pet is not enough once the library window is open, hence the width: a
            // card of 190 plus the shadow's room on both sides. This needs a session in which the
            // panel has its shadow.
            if (id != petWindow && geometry &&
                geometry->width() == 190 + 2 * petControlShadowMargin) {
                found.push_back(id);
            }
        }
        return found;
    }
    // Right-clicks the centre of the pet and returns the card in screen pixels, or nothing if
    // there is not exactly one panel within 20 seconds.
    std::optional<QRect> openPanel() {
        const QRect pet = session->windowGeometry(petWindow).value_or(QRect());
        xdotool({"mousemove", std::to_string(pet.center().x()), std::to_string(pet.center().y())});
        xdotool({"click", "3"});
        std::optional<QRect> card;
        waitFor(20s, [&] {
            const auto open = panels();
            if (open.size() != 1) {
                return false;
            }
            if (const auto geometry = session->windowGeometry(open[0])) {
                // The window includes the room for the shadow; taking it off makes the click
                // positions count from the visible card.
                card = geometry->adjusted(petControlShadowMargin, petControlShadowMargin,
                                          -petControlShadowMargin, -petControlShadowMargin);
            }
            // If the geometry could not be read, the next round tries again.
            return card.has_value();
        });
        return card;
    }
    void clickCard(const QRect& card, int x, int y) {
        xdotool({"mousemove", std::to_string(card.left() + x), std::to_string(card.top() + y)});
        xdotool({"click", "1"});
    }

    // Members are destroyed in reverse order: the process handle goes before the X session it is
    // connected to, and the folder with the program's files goes last.
    platform::PrivateTemporaryDirectory root{"velvo-panel-player-"};
    std::unique_ptr<XSession> session;
    testing::ChildProcessHandle velvo;
    unsigned long petWindow = 0;
};

TEST_F(ControlPanelPlayerModeTest, TheLibraryButtonClosesThePanelAndTheSmallQuitEndsVelvo) {
    auto card = openPanel();
    ASSERT_TRUE(card);
    // Measured from the bottom edge, so it does not depend on the height of the content above.
    // Clicks at footer + 10 land 18 pixels above that edge.
    const int footer = card->height() - 28;
    // The library button's face and the gap before the small quit button.
    QImage shot;
    const auto file = testing::buildDirectory() / "test-artifacts/control-panel-player-mode.png";
    fs::create_directories(file.parent_path());
    // An existing window may not be painted yet, so wait for the orange of the selected tab. A
    // null screenshot gives an invalid colour with red 0, which fails the test and leads to
    // another try.
    ASSERT_TRUE(waitFor(20s, [&] {
        shot = session->screenshot(file);
        const QColor pill =
            shot.isNull() ? QColor() : shot.pixelColor(card->left() + 14, card->top() + 45);
        return pill.red() > 220 && pill.green() < 160 && pill.blue() < 70;
    }));

    clickCard(*card, 10 + 70, footer + 10); // 打开桌宠管理
    EXPECT_TRUE(waitFor(20s, [&] { return panels().empty(); }));
    // The library window's id is not known in advance, so every window of the process is searched
    // for its title.
    EXPECT_TRUE(waitFor(20s, [&] {
        for (unsigned long id : session->windowsOfProcess(velvo.pid(), 200ms)) {
            if (session->windowProperty(id, "_NET_WM_NAME").find("我的桌宠") != std::string::npos) {
                return true;
            }
        }
        return false;
    })) << "the library window opens";
    EXPECT_TRUE(velvo.isRunning()) << "the library button does not quit";

    // The first panel is gone, so a new one is opened and its card read afresh. The footer offset
    // is reused, which relies on both cards having the same height.
    card = openPanel();
    ASSERT_TRUE(card);
    clickCard(*card, 154 + 13, footer + 10); // the small quit button
    // Checks that the process ends in time, not with which status.
    EXPECT_TRUE(velvo.waitForExit(30s).has_value());
}

} // namespace
} // namespace velvo
