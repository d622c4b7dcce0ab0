// The library window of the real installed program with two pets, on a private X desktop: it
// opens from the pet's control panel, the pane follows the selected pet, the preview animates, and
// the show button makes the selected pet the one on the desktop. Screenshots are kept in
// build/test-artifacts for a person to look at.
#include "player_mode/installed_velvo.h"
#include "player_mode/library_fixture.h"
#include "player_mode/library_window_session.h"
#include "support/screenshots.h"
#include "support/test_files.h"

#include <QColor>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::InstalledVelvo;
using testing::XSession;

using testing::eventually;

class LibraryWindowEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(testing::samplePetDirectory() / "manifest.json")) {
            GTEST_SKIP() << "the sample pet was not built";
        }
        fs::create_directories(velvo.pets());
        fs::copy(testing::samplePetDirectory(), velvo.pets() / "mochi",
                 fs::copy_options::recursive);
        fs::copy(testing::samplePetDirectory(), velvo.pets() / "tangyuan",
                 fs::copy_options::recursive);
        auto manifest =
            nlohmann::json::parse(testing::readBytes(velvo.pets() / "tangyuan/manifest.json"));
        manifest["name"] = "汤圆";
        std::ofstream(velvo.pets() / "tangyuan/manifest.json") << manifest.dump(2);
    }

    QImage area(const QRect& rect, const std::optional<fs::path>& keep = std::nullopt) {
        const QImage screen = session.screenshot(keep);
        return screen.isNull() ? QImage() : screen.copy(rect);
    }
    void click(int x, int y, int button = 1) { testing::clickAt(session, x, y, button); }

    XSession session{{.rootColor = "#3a7bd5"}};
    InstalledVelvo velvo;
};

TEST_F(LibraryWindowEndToEndTest, OpensFollowsTheSelectionAnimatesAndShowsThePet) {
    ASSERT_TRUE(session.isReady()) << session.error();
    // The pet's control panel opens the library: right click, then its "打开桌宠管理" button.
    const auto opened = testing::startAndOpenLibraryFromPetPanel(session, velvo);
    ASSERT_TRUE(opened) << velvo.output();
    // The first pet by name is current: "汤圆" sorts before "糯米团子".
    ASSERT_TRUE(eventually([&] { return velvo.activePetID() == "tangyuan"; }));
    const QRect frame = opened->library.frame;
    // The content is 820 × 560; the main menu's bar sits above it.
    EXPECT_EQ(frame.width(), 820);
    EXPECT_GE(frame.height(), 560);
    const auto at = [&](int x, int y) { return opened->library.at(x, y); };
    // Regions of the design: the right card's name and its preview.
    const QRect name(at(262 + 268, 120 + 76), QSize(232, 34));
    const QRect preview(at(262 + 24, 120 + 80), QSize(220, 250));

    QImage first;
    ASSERT_TRUE(eventually([&] {
        const QImage screen = session.screenshot(testing::artifactPath("library-window.png"));
        if (screen.isNull()) {
            return false;
        }
        first = screen;
        // The selected row (the current pet) in the accent color, the header on the warm
        // background.
        const QColor row = screen.pixelColor(at(28 + 10 + 6, 120 + 206 + 26));
        return std::abs(row.red() - 231) < 4 && std::abs(row.green() - 143) < 4 &&
               std::abs(row.blue() - 54) < 4;
    })) << velvo.output();
    const QColor background = first.pixelColor(at(8, 8));
    EXPECT_GT(background.red(), 235);
    EXPECT_GT(background.green(), 225);
    const QImage firstName = first.copy(name);

    // Choosing the other pet redraws the pane.
    click(at(28 + 10 + 93, 120 + 206 + 52 + 26).x(), at(0, 120 + 206 + 52 + 26).y());
    ASSERT_TRUE(eventually([&] { return area(name) != firstName; })) << velvo.output();
    session.screenshot(testing::artifactPath("library-window-second-pet.png"));

    // The preview animates: two looks at it differ.
    QImage earlier = area(preview);
    ASSERT_TRUE(eventually([&] {
        const QImage now = area(preview);
        const bool moved = !now.isNull() && now != earlier;
        earlier = now;
        return moved;
    }));

    // The show button makes the selected pet the one on the desktop.
    click(at(262 + 268 + 109, 120 + 136 + 20).x(), at(0, 120 + 136 + 20).y());
    ASSERT_TRUE(eventually([&] { return velvo.activePetID() == "mochi"; })) << velvo.output();
    EXPECT_TRUE(eventually([&] {
        return velvo.output().find("[pet] actions declared=15") !=
               velvo.output().rfind("[pet] actions declared=15");
    }));
    session.screenshot(testing::artifactPath("library-window-shown.png"));
    EXPECT_TRUE(velvo.process().isRunning());
}

} // namespace
} // namespace velvo
