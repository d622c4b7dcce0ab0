// The real program in single-pet mode with the sample pet on a private X desktop, driven with
// xdotool: clicks, the five-click proposal, the drag thresholds, petting, the wheel and its
// stored size. Putting the pet away is a command of the library window, tested with player mode.
#include "support/child_process_handle.h"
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

using testing::readBytes;

using testing::waitFor;

// Quiet mode keeps the pet from acting on its own; clicks, drags and petting still work.
constexpr const char* quietDefaults = R"({"Velvo.renderLog": true, "Velvo.quietMode": true})";

class LivingPetEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(testing::buildDirectory() / "share/velvo/manifest.json")) {
            GTEST_SKIP() << "the build does not bundle the sample pet";
        }
    }

    // Starts the session and the program; `defaults` is the private defaults file's text.
    void start(const std::string& defaults = quietDefaults) {
        session = std::make_unique<XSession>();
        ASSERT_TRUE(session->isReady()) << session->error();
        launch(defaults);
    }
    void launch(const std::string& defaults) {
        testing::VelvoProcessOptions options;
        options.userDefaultsJSON = defaults;
        velvo = std::make_unique<VelvoProcess>(*session, options);
        ASSERT_TRUE(velvo->started());
        const auto found = velvo->waitForWindow(60s);
        ASSERT_TRUE(found) << velvo->output();
        window = *found;
        // The first frame is drawn once the render log holds it.
        ASSERT_TRUE(waitFor(30s, [&] {
            return renderLog().find("src=play:") != std::string::npos;
        })) << velvo->output();
    }

    std::string renderLog() const { return velvo->renderLog(); }
    // Deadlines here are generous upper bounds for a loaded machine; a passing test never
    // waits them out.
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = 30s) {
        return waitFor(timeout, [&] { return renderLog().find(text) != std::string::npos; });
    }
    std::size_t countInLog(const std::string& text) const {
        const std::string log = renderLog();
        std::size_t count = 0;
        for (std::size_t at = log.find(text); at != std::string::npos;
             at = log.find(text, at + text.size())) {
            ++count;
        }
        return count;
    }
    QRect geometry() const { return session->windowGeometry(window).value_or(QRect()); }
    void xdotool(const std::vector<std::string>& arguments) const {
        const auto result = session->run("xdotool", arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.output;
    }
    void pointAt(QPoint point) const {
        const auto result = session->movePointer(point);
        ASSERT_EQ(result.exitStatus, 0) << result.output;
    }
    nlohmann::json storedDefaults() const {
        return nlohmann::json::parse(readBytes(velvo->configHome() / "Velvo/defaults.json"),
                                     nullptr, false);
    }

    std::unique_ptr<XSession> session;
    std::unique_ptr<VelvoProcess> velvo;
    unsigned long window = 0;
};

TEST_F(LivingPetEndToEndTest, ClickReactsAndTheFifthClickProposes) {
    start();
    pointAt(geometry().center());
    xdotool({"click", "1"});
    EXPECT_TRUE(waitForLog("->react")) << renderLog().substr(0, 2000);
    EXPECT_EQ(countInLog("->propose"), 0u);
    // Four more within 12 s: the fifth proposes.
    xdotool({"click", "--repeat", "4", "--delay", "400", "1"});
    EXPECT_TRUE(waitForLog("->propose")) << renderLog().substr(0, 4000);
    velvo->stop();
}

TEST_F(LivingPetEndToEndTest, DragOfFourPointsIsAClickAndOfFiveMovesTheWindow) {
    start();
    const QRect before = geometry();
    pointAt(before.center());
    xdotool({"mousedown", "1"});
    xdotool({"mousemove_relative", "--", "4", "0"});
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(waitForLog("->react"));
    EXPECT_EQ(countInLog("->pickup"), 0u);
    EXPECT_EQ(geometry(), before);

    xdotool({"mousemove_relative", "--", "-4", "0"});
    xdotool({"mousedown", "1"});
    xdotool({"mousemove_relative", "--", "-5", "0"});
    EXPECT_TRUE(waitForLog("->pickup"));
    EXPECT_TRUE(waitFor(30s, [&] { return geometry().x() == before.x() - 5; }))
        << geometry().x() << " vs " << before.x();
    xdotool({"mousemove_relative", "--", "-100", "-50"});
    EXPECT_TRUE(
        waitFor(30s, [&] { return geometry().topLeft() == before.topLeft() + QPoint(-105, -50); }))
        << geometry().x() << "," << geometry().y();
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(waitForLog("->land"));
    EXPECT_EQ(geometry().size(), before.size());
    velvo->stop();
}

TEST_F(LivingPetEndToEndTest, RestingThePointerOnThePetPetsIt) {
    start();
    pointAt({10, 10});
    std::this_thread::sleep_for(300ms);
    pointAt(geometry().center());
    EXPECT_TRUE(waitForLog("->petted", 6s)) << renderLog().substr(0, 2000);
    velvo->stop();
}

TEST_F(LivingPetEndToEndTest, TheRestingPetLooksAtThePointer) {
    start();
    const QPoint eyes = geometry().center();
    // Straight above the pet, then to its left: the gaze frames of "n" and "w".
    pointAt({eyes.x(), 20});
    EXPECT_TRUE(waitForLog("dir=n target=")) << renderLog().substr(0, 2000);
    pointAt({20, eyes.y()});
    EXPECT_TRUE(waitForLog("dir=w target="));
    EXPECT_TRUE(waitForLog("src=gaze action=idle"));
    velvo->stop();
}

// Over the pet the window's own pointer events say where the pointer is: the eyes follow it
// from one side of the pet to the other without it leaving the pet.
TEST_F(LivingPetEndToEndTest, TheEyesFollowThePointerAcrossThePet) {
    start();
    const QPoint eyes = geometry().center();
    // Each move must show in the log written after it.
    const auto lookAfterMovingTo = [&](QPoint point, const std::string& direction) {
        const std::size_t mark = renderLog().size();
        pointAt(point);
        return waitFor(30s, [&] {
            return renderLog().find("dir=" + direction + " target=", mark) != std::string::npos;
        });
    };
    ASSERT_TRUE(lookAfterMovingTo({eyes.x(), 20}, "n")) << renderLog().substr(0, 2000);
    // Level with the eyes (a little below the window's centre), well inside the pet's outline.
    const int eyeLevel = eyes.y() + 18;
    EXPECT_TRUE(lookAfterMovingTo({eyes.x() + 45, eyeLevel}, "e")) << renderLog();
    EXPECT_TRUE(lookAfterMovingTo({eyes.x() - 45, eyeLevel}, "w")) << renderLog();
    EXPECT_TRUE(lookAfterMovingTo({eyes.x() + 45, eyeLevel}, "e")) << renderLog();
    velvo->stop();
}

TEST_F(LivingPetEndToEndTest, WheelResizesWithinBoundsAndTheSizeSurvivesARestart) {
    start();
    const QRect before = geometry();
    ASSERT_NEAR(before.width(), 231, 1); // 272 × 0.85
    pointAt(before.center());
    xdotool({"click", "--repeat", "40", "--delay", "20", "4"});
    // 2 % per notch, never above 1.6: 272 × 1.6.
    EXPECT_TRUE(waitFor(30s, [&] { return std::abs(geometry().width() - 435) <= 1; }))
        << geometry().width();
    EXPECT_EQ(geometry().height(), geometry().width());
    EXPECT_NEAR(geometry().bottom(), before.bottom(), 1) << "the bottom edge stays";
    EXPECT_EQ(storedDefaults().value("Velvo.displayScale", 0.0), 1.6);

    // Down to 0.4, following the shrinking window with the pointer: only the pet takes the
    // wheel, so the pointer is put back on it every few notches (extra notches at the limit do
    // nothing).
    for (int batch = 0;
         batch < 80 && storedDefaults().value("Velvo.displayScale", 1.0) > 0.4 + 1e-9; ++batch) {
        pointAt(geometry().center());
        xdotool({"click", "--repeat", "3", "--delay", "20", "5"});
    }
    EXPECT_TRUE(waitFor(30s, [&] { return std::abs(geometry().width() - 109) <= 1; }))
        << geometry().width();
    EXPECT_NEAR(storedDefaults().value("Velvo.displayScale", 0.0), 0.4, 1e-9);

    // Back up a little: a size between the presets, stored as it is.
    pointAt(geometry().center());
    xdotool({"click", "--repeat", "20", "--delay", "20", "4"});
    ASSERT_TRUE(waitFor(30s, [&] {
        return std::abs(storedDefaults().value("Velvo.displayScale", 0.0) -
                        0.4 * std::pow(1.02, 20)) < 1e-6;
    })) << storedDefaults().dump();

    // The next start snaps the stored 0.594 to the nearest preset, 0.7: 272 × 0.7.
    const std::string saved = readBytes(velvo->configHome() / "Velvo/defaults.json");
    velvo->stop();
    velvo.reset();
    launch(saved);
    EXPECT_NEAR(geometry().width(), 190, 1);
    velvo->stop();
}

TEST_F(LivingPetEndToEndTest, WithSettingsThatCannotBeSavedTheWheelStillResizes) {
    session = std::make_unique<XSession>(testing::XSessionOptions{});
    ASSERT_TRUE(session->isReady()) << session->error();
    testing::VelvoProcessOptions options;
    options.settingsFolder = testing::SettingsFolder::cannotBeCreated;
    velvo = std::make_unique<VelvoProcess>(*session, options);
    ASSERT_TRUE(velvo->started());
    const auto found = velvo->waitForWindow(60s);
    ASSERT_TRUE(found) << velvo->output();
    window = *found;
    const QRect before = geometry();
    pointAt(before.center());
    xdotool({"click", "4"});
    EXPECT_TRUE(waitFor(30s, [&] { return geometry().width() > before.width(); }))
        << velvo->output();
    xdotool({"click", "--repeat", "5", "--delay", "20", "4"});
    EXPECT_TRUE(waitFor(30s, [&] { return geometry().width() >= before.width() * 1.1; }))
        << geometry().width() << " " << velvo->output();
    EXPECT_TRUE(velvo->isRunning()) << velvo->output();
    EXPECT_TRUE(std::filesystem::is_regular_file(velvo->configHome() / "Velvo"));
    velvo->stop();
}

// The window the X server finds under the pointer (xdotool's client window at that spot).
std::string windowUnderPointer(const XSession& session) {
    const auto result = session.run("xdotool", {"getmouselocation", "--shell"});
    const auto at = result.output.find("WINDOW=");
    if (at == std::string::npos) {
        return result.output;
    }
    return result.output.substr(at + 7, result.output.find('\n', at) - at - 7);
}

// The window manager's frame holding a client window (its parent below the root).
unsigned long frameWindow(const XSession& session, unsigned long window) {
    const auto result = session.run("xwininfo", {"-children", "-id", std::to_string(window)});
    const auto at = result.output.find("Parent window id: ");
    if (at == std::string::npos) {
        return window;
    }
    const unsigned long parent = std::stoul(result.output.substr(at + 18), nullptr, 16);
    return result.output.find("(the root window)", at) < result.output.find('\n', at) ? window
                                                                                      : parent;
}

// The bounding shape's extents as xwininfo prints them, e.g. "5, 5, 221x221".
std::string boundingShapeExtents(const XSession& session, unsigned long window) {
    const auto result = session.run("xwininfo", {"-shape", "-id", std::to_string(window)});
    if (result.output.find("No window shape defined") != std::string::npos) {
        return "none";
    }
    const auto at = result.output.find("Bounding shape extents:");
    if (at == std::string::npos) {
        return result.output;
    }
    const auto start = result.output.find_first_not_of(' ', at + 23);
    return result.output.substr(start, result.output.find('\n', at) - start);
}

// Under a reparenting window manager the transparent margin of the square window lets the
// pointer through to what lies below, the pet itself takes it.
TEST_F(LivingPetEndToEndTest, ThePointerBesideThePetReachesWhatLiesBelow) {
    start();
    const QRect frame = geometry();
    // The window manager's frame around the pet window is what the server reports.
    const std::string pet = std::to_string(frameWindow(*session, window));
    pointAt(frame.topLeft() + QPoint(2, 2));
    EXPECT_TRUE(waitFor(30s, [&] { return windowUnderPointer(*session) != pet; }))
        << "the transparent corner takes the pointer";
    pointAt(frame.center());
    EXPECT_TRUE(waitFor(30s, [&] { return windowUnderPointer(*session) == pet; }))
        << windowUnderPointer(*session) << " at the pet's middle, not " << pet;
    // A click there still reaches the pet.
    xdotool({"click", "1"});
    EXPECT_TRUE(waitForLog("->react"));
    velvo->stop();
}

// Without a compositing manager the window is cut to the pet (no black square); a compositor
// that starts takes that back, one that stops brings it again.
TEST_F(LivingPetEndToEndTest, WithoutACompositorTheWindowIsCutToThePet) {
    testing::XSessionOptions options;
    options.compositor = false;
    options.rootColor = "#3a7bd5";
    session = std::make_unique<XSession>(options);
    ASSERT_TRUE(session->isReady()) << session->error();
    launch(quietDefaults);
    const QRect frame = geometry();
    const std::string whole = "none";
    EXPECT_TRUE(waitFor(30s, [&] { return boundingShapeExtents(*session, window) != whole; }))
        << boundingShapeExtents(*session, window);
    const QImage shot = session->screenshot(session->workDirectory() / "uncomposited.png");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.pixelColor(frame.topLeft() + QPoint(2, 2)), QColor("#3a7bd5"))
        << "the corner beside the pet shows the desktop";

    testing::ChildProcessHandle compositor({.executable = "xcompmgr",
                                            .arguments = {},
                                            .environment = session->clientEnvironment(),
                                            .outputFile = std::nullopt,
                                            .inheritedDescriptors = {}});
    ASSERT_TRUE(compositor.started());
    EXPECT_TRUE(waitFor(30s, [&] { return boundingShapeExtents(*session, window) == whole; }))
        << boundingShapeExtents(*session, window);
    compositor.stop();
    EXPECT_TRUE(waitFor(30s, [&] { return boundingShapeExtents(*session, window) != whole; }))
        << boundingShapeExtents(*session, window);
    velvo->stop();
}

} // namespace
} // namespace velvo
