// The real program in single-pet mode with the sample pet on a private X desktop (openbox,
// xcompmgr), driven with xdotool: a right click on the pet opens one panel beside the pointer,
// its controls act on the pet, and presses elsewhere close it. The screenshot of the open panel
// is kept in build/test-artifacts/control-panel-desktop.png.
#include "panel/pet_control_window.h"

#include "support/test_files.h"
#include "support/wait.h"
#include "support/x_session.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace velvo {
namespace {

using namespace std::chrono_literals;
using testing::VelvoProcess;
using testing::XSession;

const QColor kBackground(0x3a, 0x7b, 0xd5);
constexpr const char* quietDefaults = R"({"Velvo.renderLog": true, "Velvo.quietMode": true})";

using testing::waitFor;

std::string str(int value) {
    return std::to_string(value);
}

bool near(QColor actual, QColor expected, int tolerance = 8) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

class ControlPanelEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(testing::buildDirectory() / "share/velvo/manifest.json")) {
            GTEST_SKIP() << "the build does not bundle the sample pet";
        }
        session = std::make_unique<XSession>(
            testing::XSessionOptions{.rootColor = kBackground.name().toStdString()});
        ASSERT_TRUE(session->isReady()) << session->error();
    }

    void launch(const std::string& defaults = quietDefaults) {
        testing::VelvoProcessOptions options;
        options.userDefaultsJSON = defaults;
        velvo = std::make_unique<VelvoProcess>(*session, options);
        ASSERT_TRUE(velvo->started());
        const auto found = velvo->waitForWindow(20s);
        ASSERT_TRUE(found) << velvo->output();
        petWindow = *found;
        ASSERT_TRUE(waitFor(20s, [&] {
            return renderLog().find("src=play:") != std::string::npos;
        })) << velvo->output();
    }

    std::string renderLog() const { return velvo->renderLog(); }
    nlohmann::json storedDefaults() const {
        return nlohmann::json::parse(
            testing::readBytes(velvo->configHome() / "Velvo/defaults.json"), nullptr, false);
    }
    void xdotool(const std::vector<std::string>& arguments) const {
        const auto result = session->run("xdotool", arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.output;
    }
    void pointAt(QPoint point) const { xdotool({"mousemove", str(point.x()), str(point.y())}); }
    QRect petGeometry() const { return session->windowGeometry(petWindow).value_or(QRect()); }

    // The open panels' windows (everything of ours but the pet window).
    std::vector<unsigned long> panels() const {
        std::vector<unsigned long> found;
        for (unsigned long id : session->windowsOfProcess(velvo->pid(), 200ms)) {
            if (id != petWindow) {
                found.push_back(id);
            }
        }
        return found;
    }
    // The card of the one open panel, in screen pixels, once there is exactly one.
    std::optional<QRect> waitForPanel(std::optional<unsigned long> notThis = std::nullopt) {
        std::optional<QRect> card;
        waitFor(20s, [&] {
            const auto open = panels();
            if (open.size() != 1 || open[0] == notThis) {
                return false;
            }
            panel = open[0];
            const auto geometry = session->windowGeometry(open[0]);
            if (!geometry) {
                return false;
            }
            card = geometry->adjusted(margin, margin, -margin, -margin);
            return true;
        });
        return card;
    }
    bool waitForNoPanel() {
        return waitFor(20s, [&] { return panels().empty(); });
    }
    // Right click at the pet's centre (or the given point); returns the card.
    std::optional<QRect> openPanel(std::optional<QPoint> at = std::nullopt) {
        pointer = at.value_or(petGeometry().center());
        pointAt(pointer);
        xdotool({"click", "3"});
        return waitForPanel();
    }
    void clickCard(const QRect& card, int x, int y, const char* button = "1") {
        pointAt(card.topLeft() + QPoint(x, y));
        xdotool({"click", button});
    }
    // Waits until the panel's card has the given height (after a tab switch).
    bool waitForCardHeight(int height) {
        return waitFor(20s, [&] {
            const auto geometry = session->windowGeometry(panel);
            return geometry && geometry->height() == height + 2 * margin;
        });
    }

    std::unique_ptr<XSession> session;
    std::unique_ptr<VelvoProcess> velvo;
    unsigned long petWindow = 0;
    unsigned long panel = 0;
    QPoint pointer;
    // The room around the card for its shadow (none without a compositing manager).
    int margin = petControlShadowMargin;
};

TEST_F(ControlPanelEndToEndTest, RightClickOnThePetShowsOnePanelLeftOfThePointer) {
    launch();
    const auto card = openPanel();
    ASSERT_TRUE(card) << velvo->output();
    EXPECT_EQ(panels().size(), 1u);
    // Fifteen actions: four rows.
    EXPECT_EQ(card->size(), QSize(190, 229));
    EXPECT_NEAR(card->left(), pointer.x() - 190 - 8, 1);
    EXPECT_NEAR(card->top() + card->height() / 2.0, pointer.y(), 1);
    const std::string state = session->windowProperty(panel, "_NET_WM_STATE");
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
    EXPECT_NE(session->windowProperty(panel, "_NET_WM_DESKTOP").find("4294967295"),
              std::string::npos);
    // It has the keyboard.
    EXPECT_TRUE(waitFor(20s, [&] {
        const auto focus = session->run("xdotool", {"getwindowfocus"});
        return focus.exitStatus == 0 && focus.output.find(std::to_string(panel)) == 0;
    })) << session->run("xdotool", {"getwindowfocus"}).output;

    const auto file = testing::buildDirectory() / "test-artifacts/control-panel-desktop.png";
    std::filesystem::create_directories(file.parent_path());
    // Wait until the compositor shows the card: the selected tab's orange pill.
    QImage shot;
    ASSERT_TRUE(waitFor(20s, [&] {
        shot = session->screenshot(file);
        return !shot.isNull() &&
               near(shot.pixelColor(card->left() + 14, card->top() + 45), QColor(232, 145, 47));
    })) << shot.pixelColor(card->left() + 14, card->top() + 45).name().toStdString();
    // The panel's own background, and the desktop around its rounded corner.
    EXPECT_TRUE(
        near(shot.pixelColor(card->left() + 95, card->top() + 28), QColor(251, 245, 236), 10));
    EXPECT_TRUE(near(shot.pixelColor(card->left() - 13, card->top() + 100), kBackground, 10))
        << "translucent around the card";
    velvo->stop();
}

TEST_F(ControlPanelEndToEndTest, WithoutACompositingManagerThePanelIsARoundedCardWithoutShadow) {
    session = std::make_unique<XSession>(testing::XSessionOptions{
        .compositor = false, .rootColor = kBackground.name().toStdString()});
    ASSERT_TRUE(session->isReady()) << session->error();
    margin = 0;
    launch();
    const auto card = openPanel();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->size(), QSize(190, 229)) << "no room for a shadow that would come out black";
    const auto file = testing::buildDirectory() / "test-artifacts/control-panel-no-compositor.png";
    std::filesystem::create_directories(file.parent_path());
    QImage shot;
    ASSERT_TRUE(waitFor(20s, [&] {
        shot = session->screenshot(file);
        return !shot.isNull() &&
               near(shot.pixelColor(card->left() + 14, card->top() + 45), QColor(232, 145, 47));
    }));
    // The corners are cut round: the desktop shows there, not black.
    EXPECT_TRUE(near(shot.pixelColor(card->left() + 1, card->top() + 1), kBackground, 10))
        << shot.pixelColor(card->left() + 1, card->top() + 1).name().toStdString();
    EXPECT_TRUE(near(shot.pixelColor(card->left() + 1, card->bottom() - 1), kBackground, 10));
    EXPECT_TRUE(
        near(shot.pixelColor(card->left() + 95, card->top() + 28), QColor(251, 245, 236), 10));
    velvo->stop();
}

TEST_F(ControlPanelEndToEndTest, ATileClickPlaysItsActionAndClosesThePanel) {
    launch();
    const auto card = openPanel();
    ASSERT_TRUE(card);
    // The third tile of the first row: 呼呼大睡 (sleep).
    clickCard(*card, 10 + 116 + 27, 61 + 15);
    EXPECT_TRUE(waitFor(20s, [&] { return renderLog().find("->sleep") != std::string::npos; }))
        << renderLog().substr(0, 3000);
    EXPECT_TRUE(waitForNoPanel());
    velvo->stop();
}

TEST_F(ControlPanelEndToEndTest, ASceneChosenInThePanelFillsThePetWindow) {
    launch();
    const auto card = openPanel();
    ASSERT_TRUE(card);
    clickCard(*card, 10 + 85, 45); // 场景
    ASSERT_TRUE(waitForCardHeight(221));
    clickCard(*card, 10 + 87 + 41, 61 + 25); // 春日草地
    EXPECT_TRUE(waitFor(20s, [&] {
        const auto defaults = storedDefaults();
        return defaults.is_object() && defaults.value("Velvo.activeSceneID", "") == "meadow";
    })) << storedDefaults().dump();
    EXPECT_TRUE(waitForNoPanel());
    // The meadow's picture fills the window: its top-left corner is no longer the desktop.
    EXPECT_TRUE(waitFor(20s, [&] {
        const QRect pet = petGeometry();
        const QImage shot = session->screenshot();
        return !shot.isNull() && !near(shot.pixelColor(pet.left() + 6, pet.top() + 6), kBackground);
    }));
    velvo->stop();
}

TEST_F(ControlPanelEndToEndTest, QuietModeFromThePanelIsStoredAndSurvivesARestart) {
    launch(R"({"Velvo.renderLog": true, "Velvo.quietMode": false})");
    auto card = openPanel();
    ASSERT_TRUE(card);
    clickCard(*card, 10 + 142, 45); // 设置
    ASSERT_TRUE(waitForCardHeight(167));
    clickCard(*card, 132 + 15, 61 + 16); // the quiet-mode switch
    ASSERT_TRUE(waitFor(20s, [&] {
        const auto defaults = storedDefaults();
        return defaults.is_object() && defaults.value("Velvo.quietMode", false);
    })) << storedDefaults().dump();
    EXPECT_EQ(panels().size(), 1u) << "a switch leaves the panel open";

    const std::string saved = testing::readBytes(velvo->configHome() / "Velvo/defaults.json");
    velvo->stop();
    velvo.reset();
    launch(saved);
    card = openPanel();
    ASSERT_TRUE(card);
    clickCard(*card, 10 + 142, 45);
    ASSERT_TRUE(waitForCardHeight(167));
    // The switch is on again: its track is orange left of the knob.
    EXPECT_TRUE(waitFor(20s, [&] {
        const QImage shot = session->screenshot();
        return !shot.isNull() && near(shot.pixelColor(card->left() + 136, card->top() + 61 + 16),
                                      QColor(232, 145, 47));
    }));
    velvo->stop();
}

TEST_F(ControlPanelEndToEndTest, MiddleClicksScrollingAndKeysLeaveItOpenALeftClickElsewhereCloses) {
    launch();
    const auto card = openPanel();
    ASSERT_TRUE(card);
    // On the pet beside the panel: the press reaches our own window and the desktop reports
    // it too. (On the bare desktop the window manager would open its own menu instead.)
    const QRect pet = petGeometry();
    pointAt({pet.right() - 20, pet.bottom() - 20});
    ASSERT_FALSE(card->contains(pet.right() - 20, pet.bottom() - 20));
    xdotool({"click", "2"});
    xdotool({"click", "4"});
    xdotool({"key", "Escape", "a"});
    // A tab switch in the panel, after all that: the panel is still there to take it.
    clickCard(*card, 10 + 142, 45);
    ASSERT_TRUE(waitForCardHeight(167)) << "a middle click, the wheel or a key closed the panel";
    EXPECT_EQ(panels().size(), 1u);

    pointAt({300, 300});
    xdotool({"click", "1"});
    EXPECT_TRUE(waitForNoPanel());
    velvo->stop();
}

TEST_F(ControlPanelEndToEndTest, APressOnTheShadowReachesThePetBelowAndClosesThePanel) {
    launch();
    const auto card = openPanel();
    ASSERT_TRUE(card);
    // Right of the card, in its shadow, over the pet.
    const QPoint shadow(card->right() + petControlShadowMargin / 2, card->center().y());
    ASSERT_TRUE(petGeometry().contains(shadow));
    ASSERT_EQ(renderLog().find("->react"), std::string::npos);
    pointAt(shadow);
    xdotool({"click", "1"});
    EXPECT_TRUE(waitFor(20s, [&] { return renderLog().find("->react") != std::string::npos; }))
        << "the press went through the shadow to the pet";
    EXPECT_TRUE(waitForNoPanel());
    velvo->stop();
}

TEST_F(ControlPanelEndToEndTest, ARightClickWhileOpenReplacesThePanel) {
    launch();
    const auto first = openPanel();
    ASSERT_TRUE(first);
    const unsigned long firstPanel = panel;
    const QPoint second = petGeometry().center() + QPoint(20, -40);
    pointAt(second);
    xdotool({"click", "3"});
    const auto card = waitForPanel(firstPanel);
    ASSERT_TRUE(card) << "a new panel replaces the first";
    EXPECT_EQ(panels().size(), 1u);
    EXPECT_NEAR(card->left(), second.x() - 198, 1);
    EXPECT_NEAR(card->top() + card->height() / 2.0, second.y(), 1);
    velvo->stop();
}

} // namespace
} // namespace velvo
