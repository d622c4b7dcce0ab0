// The real program in single-pet mode with the sample pet, on a private X desktop with a window
// manager and a compositing manager: the pet appears at the bottom right, transparent around
// it, and animates.
#include "support/screenshots.h"
#include "support/test_files.h"
#include "support/x_session.h"

#include <QColor>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace velvo {
namespace {

using namespace std::chrono_literals;
using testing::VelvoProcess;
using testing::XSession;

bool sameArea(const QImage& a, const QImage& b, const QRect& area) {
    return a.copy(area) == b.copy(area);
}

using testing::artifactPath;
using testing::isPlainDesktop;
using testing::pixelsOtherThanDesktop;
using testing::plainDesktopColor;
using testing::readBytes;

class SinglePetEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(testing::buildDirectory() / "share/velvo/manifest.json")) {
            GTEST_SKIP() << "the build does not bundle the sample pet";
        }
    }
};

TEST_F(SinglePetEndToEndTest, PetAppearsAtTheBottomRightTransparentAndAnimates) {
    XSession session({.rootColor = plainDesktopColor.name().toStdString()});
    ASSERT_TRUE(session.isReady()) << session.error();
    testing::VelvoProcessOptions options;
    options.userDefaultsJSON = R"({"Velvo.renderLog": true})";
    VelvoProcess velvo(session, options);
    ASSERT_TRUE(velvo.started());
    const auto window = velvo.waitForWindow(20s);
    ASSERT_TRUE(window) << velvo.output();
    const auto geometry = session.windowGeometry(*window);
    ASSERT_TRUE(geometry);

    // 0.34 x 800 = 272 points at the default display scale 0.85, 28 points from the right edge
    // and 24 above the bottom of the 1280 x 800 screen.
    EXPECT_NEAR(geometry->width(), 231, 1);
    EXPECT_NEAR(geometry->height(), 231, 1);
    EXPECT_NEAR(geometry->x() + geometry->width(), 1280 - 28, 1);
    EXPECT_NEAR(geometry->y() + geometry->height(), 800 - 24, 1);

    // The first frame is on screen once the pet's pixels show.
    QImage first;
    for (int attempt = 0; attempt < 50; ++attempt) {
        first = session.screenshot(artifactPath("single-pet-1.png"));
        if (!first.isNull() && pixelsOtherThanDesktop(first, *geometry) > 5000) {
            break;
        }
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_FALSE(first.isNull());
    ASSERT_GT(pixelsOtherThanDesktop(first, *geometry), 5000) << velvo.output();

    // Transparent around the pet: the window's corners and the area just outside it show the
    // background; the pet's middle does not.
    const QRect g = *geometry;
    for (const QPoint& p :
         {g.topLeft() + QPoint(3, 3), g.topRight() + QPoint(-3, 3),
          QPoint(g.left() - 6, g.center().y()), QPoint(g.center().x(), g.top() - 6),
          QPoint(g.right() + 6, g.center().y()), QPoint(100, 100)}) {
        EXPECT_TRUE(isPlainDesktop(first, p.x(), p.y()))
            << "at " << p.x() << "," << p.y() << ": " << first.pixelColor(p).name().toStdString();
    }
    EXPECT_FALSE(isPlainDesktop(first, g.center().x(), g.center().y() + g.height() / 8));
    // Nothing but the pet changed the screen.
    const QRect outside(0, 0, 1280, g.top() - 1);
    EXPECT_EQ(pixelsOtherThanDesktop(first, outside), 0);

    // Later the pet shows another frame. At rest the sample pet looks at the pointer, which
    // stays still here, so the pointer goes straight above the pet to turn its eyes.
    session.movePointer({g.center().x(), 20});
    QImage later;
    bool changed = false;
    for (int attempt = 0; attempt < 15 && !changed; ++attempt) {
        std::this_thread::sleep_for(300ms);
        later = session.screenshot(artifactPath("single-pet-2.png"));
        changed = !later.isNull() && !sameArea(first, later, g);
    }
    EXPECT_TRUE(changed);

    // Floating: above the others and out of the taskbar, on every workspace.
    const std::string state = session.windowProperty(*window, "_NET_WM_STATE");
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
    EXPECT_NE(session.windowProperty(*window, "_NET_WM_DESKTOP").find("4294967295"),
              std::string::npos);

    const std::string output = velvo.output();
    EXPECT_NE(output.find("[pet] actions declared=15             loaded=15 | scenes declared=2"
                          "             loaded=2"),
              std::string::npos)
        << output;
    // The render log is on: it holds the first frame and the advances after it.
    const std::string renderLog = readBytes(velvo.stateHome() / "Velvo/Velvo-render.log");
    EXPECT_NE(renderLog.find("src=play:idle->idle action=idle frame=0 gaze=nil shown=idle:0"),
              std::string::npos)
        << renderLog.substr(0, 400);
    EXPECT_NE(renderLog.find("src=advance action=idle"), std::string::npos);

    // The video decoder, the transfer and the digest, with the libraries behind them (FFmpeg,
    // libcurl, OpenSSL) wait until a video is read or the account link is used: a pet that
    // only shows itself has none of them mapped.
    const std::string maps = readBytes("/proc/" + std::to_string(velvo.pid()) + "/maps");
    ASSERT_FALSE(maps.empty());
    for (const char* library :
         {"libvelvo_video_decoder", "libavcodec", "libavformat", "libvelvo_pet_link_transfer",
          "libcurl", "libgnutls", "libvelvo_pet_link_digest", "libcrypto.so"}) {
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped";
    }

    EXPECT_TRUE(velvo.isRunning());
    velvo.stop();
}

} // namespace
} // namespace velvo
