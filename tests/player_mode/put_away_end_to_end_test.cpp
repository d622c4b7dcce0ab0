// Putting the pet away from the library window of the real installed program, on a private X
// desktop: the pet window goes, the paw waits in the tray (or, without a tray, floats in the
// bottom-right corner), and one click on it brings the pet back.
#include "player_mode/installed_velvo.h"
#include "player_mode/library_fixture.h"
#include "player_mode/library_window_session.h"
#include "support/screenshots.h"
#include "support/test_files.h"
#include "support/x_session.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::InstalledVelvo;
using testing::XSession;

std::string str(int value) {
    return std::to_string(value);
}

// Quiet mode keeps the pet from walking off on its own, so its place can be compared.
constexpr const char* quietDefaults = R"({"Velvo.renderLog": true, "Velvo.quietMode": true})";

// The detail pane's buttons for the pet on the desktop, as centres inside the 820 × 560 content.
enum class PutAwayButton { putAway, hideForAnHour };

QPoint buttonCentre(PutAwayButton button) {
    // The right card starts at (262, 120); "收回桌宠" and "隐藏桌宠 1 小时" sit in its right
    // column.
    switch (button) {
    case PutAwayButton::putAway:
        return {262 + 268 + 109, 120 + 136 + 20};
    case PutAwayButton::hideForAnHour:
        break;
    }
    return {262 + 268 + 109, 120 + 184 + 19};
}

class PutAwayEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(testing::samplePetDirectory() / "manifest.json")) {
            GTEST_SKIP() << "the sample pet was not built";
        }
        ASSERT_TRUE(velvo.installed()) << velvo.installOutput();
        velvo.addSamplePet("mochi");
        std::ofstream(velvo.defaultsFile()) << quietDefaults;
    }

    // Starts the session and the first instance, and waits for the pet's first frame.
    void start(bool tray = false) {
        session = std::make_unique<XSession>(
            testing::XSessionOptions{.tray = tray, .rootColor = std::string("#3a7bd5")});
        ASSERT_TRUE(session->isReady()) << session->error();
        velvo.start(*session);
        ASSERT_TRUE(velvo.process().started());
        ASSERT_TRUE(eventually([&] {
            for (unsigned long id : session->windowsOfProcess(velvo.process().pid(), 1s)) {
                const auto g = session->windowGeometry(id);
                if (g && g->width() > 64) {
                    window = id;
                    return true;
                }
            }
            return false;
        })) << velvo.output();
        ASSERT_TRUE(eventually([&] { return renderLog().find("src=play:") != std::string::npos; }))
            << velvo.output();
    }

    std::string renderLog() const {
        return testing::readBytes(velvo.home() / ".local/state/Velvo/Velvo-render.log");
    }
    QRect geometry() const { return session->windowGeometry(window).value_or(QRect()); }
    void xdotool(const std::vector<std::string>& arguments) const {
        const auto result = session->run("xdotool", arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.output;
    }
    void pointAt(QPoint point) const { xdotool({"mousemove", str(point.x()), str(point.y())}); }
    bool isMapped(unsigned long id) const {
        return session->run("xwininfo", {"-id", std::to_string(id)}).output.find("IsViewable") !=
               std::string::npos;
    }

    // A plain second start raises the library window; once the selected pet's row is drawn, one
    // click on `button` of its detail pane.
    void putAwayThroughTheLibraryWindow(PutAwayButton button) {
        const auto library = testing::raiseLibraryBySecondStart(*session, velvo);
        ASSERT_TRUE(library) << testing::readBytes(velvo.home() / "second.log") << velvo.output();
        const QPoint origin = library->origin;
        ASSERT_TRUE(eventually([&] {
            const QImage screen = session->screenshot();
            if (screen.isNull()) {
                return false;
            }
            const QColor row = screen.pixelColor(origin + QPoint(28 + 10 + 6, 120 + 206 + 26));
            return std::abs(row.red() - 231) < 4 && std::abs(row.green() - 143) < 4 &&
                   std::abs(row.blue() - 54) < 4;
        })) << velvo.output();
        session->screenshot(testing::artifactPath("put-away-library-window.png"));
        pointAt(origin + buttonCentre(button));
        xdotool({"click", "1"});
    }

    std::unique_ptr<XSession> session;
    InstalledVelvo velvo;
    unsigned long window = 0;
};

TEST_F(PutAwayEndToEndTest, PutAwayIntoTheTrayAndBackByClickingTheIcon) {
    ASSERT_NO_FATAL_FAILURE(start(/*tray=*/true));
    const QRect before = geometry();
    ASSERT_NO_FATAL_FAILURE(putAwayThroughTheLibraryWindow(PutAwayButton::putAway));
    ASSERT_TRUE(eventually([&] { return !isMapped(window); })) << velvo.output();

    // The paw sits in the tray at the top right.
    std::optional<QRect> paw;
    ASSERT_TRUE(eventually([&] {
        for (unsigned long id : session->windowsOfProcess(velvo.process().pid(), 500ms)) {
            const auto g = session->windowGeometry(id);
            if (id != window && g && g->width() <= 32 && g->height() <= 32 && g->top() < 40) {
                paw = g;
                return true;
            }
        }
        return false;
    }));
    EXPECT_GT(paw->left(), 1280 / 2);
    session->screenshot(testing::artifactPath("put-away-tray-paw.png"));

    pointAt(paw->center());
    xdotool({"click", "1"});
    ASSERT_TRUE(eventually([&] { return isMapped(window); }));
    EXPECT_EQ(geometry(), before) << "a visible pet comes back where it was";
}

TEST_F(PutAwayEndToEndTest, WithoutATrayTheFloatingPawBringsThePetBack) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(putAwayThroughTheLibraryWindow(PutAwayButton::hideForAnHour));
    ASSERT_TRUE(eventually([&] { return !isMapped(window); })) << velvo.output();
    std::optional<unsigned long> paw;
    ASSERT_TRUE(eventually([&] {
        for (unsigned long id : session->windowsOfProcess(velvo.process().pid(), 500ms)) {
            const auto g = session->windowGeometry(id);
            if (id != window && g && g->width() == 44 && g->height() == 44) {
                paw = id;
                return true;
            }
        }
        return false;
    }));
    const QRect button = *session->windowGeometry(*paw);
    EXPECT_GT(button.left(), 1280 / 2);
    EXPECT_GT(button.top(), 800 / 2);
    session->screenshot(testing::artifactPath("put-away-floating-paw.png"));
    // Resting on the paw shows what it does.
    pointAt(button.center() - QPoint(4, 4));
    pointAt(button.center());
    EXPECT_TRUE(eventually([&] {
        for (unsigned long id : session->windowsOfProcess(velvo.process().pid(), 500ms)) {
            if (session->windowProperty(id, "_NET_WM_WINDOW_TYPE").find("TOOLTIP") !=
                std::string::npos) {
                return true;
            }
        }
        return false;
    })) << "no tooltip over the paw";
    xdotool({"click", "1"});
    ASSERT_TRUE(eventually([&] { return isMapped(window); }));
    EXPECT_TRUE(eventually([&] { return !isMapped(*paw); })) << "the paw goes with the return";
}

} // namespace
} // namespace velvo
