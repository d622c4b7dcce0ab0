// Theme collections on the real installed program against the loopback account service, on a
// private X desktop: the fetched collection shows as a card, its overview shows its pets' tiles
// and the apply button, applying makes its first pet current and the carousel (its interval
// shortened through the environment) switches the desktop's pet. Screenshots are kept in
// build/test-artifacts for a person to look at.
#include "account_link/pet_link_device.h"
#include "account_link/pet_link_store.h"
#include "player_mode/account_desktop.h"
#include "player_mode/library_fixture.h"
#include "player_mode/library_window_session.h"
#include "support/account_test_server.h"
#include "support/screenshots.h"
#include "support/test_files.h"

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
using nlohmann::json;
using testing::eventually;

class CollectionsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(testing::samplePetDirectory() / "manifest.json")) {
            GTEST_SKIP() << "the sample pet was not built";
        }
        fs::create_directories(velvo.pets());
        for (const char* id : {"mochi", "tangyuan"}) {
            fs::copy(testing::samplePetDirectory(), velvo.pets() / id, fs::copy_options::recursive);
        }
        auto manifest = json::parse(testing::readBytes(velvo.pets() / "tangyuan/manifest.json"));
        manifest["name"] = "汤圆";
        std::ofstream(velvo.pets() / "tangyuan/manifest.json") << manifest.dump(2);

        // Paired with the loopback service, both pets installed from it. Without a Secret
        // Service on this desktop the credential is read from its fallback file.
        server.setDevice("dev-1", "s3cret");
        const fs::path data = velvo.pets().parent_path();
        std::ofstream(data / "device-credential.json")
            << PetLinkDevice{.id = "dev-1", .secret = "s3cret"}.encoded();
        writeLinks({{"s-mochi", "mochi"}, {"s-tang", "tangyuan"}});
        server.setCollections(json::array(
            {{{"id", "forest"},
              {"title", "森林好友"},
              {"description", "两只软软的小伙伴"},
              {"items",
               {{{"id", "s-mochi"}, {"position", 0}}, {{"id", "s-tang"}, {"position", 1}}}}}}));
    }

    // The links of the account's pets to library folders.
    void writeLinks(const std::vector<std::pair<std::string, std::string>>& petsAndFolders) {
        PetLinkStore store;
        store.pairedServerBase = server.base();
        for (const auto& [petId, folder] : petsAndFolders) {
            store.links.push_back({.petId = petId,
                                   .serverBase = server.base(),
                                   .localDirId = folder,
                                   .contentHash = std::string(64, 'a'),
                                   .files = {}});
        }
        std::ofstream(velvo.pets().parent_path() / "pet-links-v1.json") << store.encoded();
    }

    testing::AccountTestServer server;
    testing::XSession session{{.rootColor = "#3a7bd5"}};
    testing::InstalledVelvo velvo;
};

TEST_F(CollectionsEndToEndTest, TheCardOpensTheOverviewAndApplyingSwitchesTheDesktopPet) {
    ASSERT_TRUE(session.isReady()) << session.error();
    velvo.extraEnvironment = {{"VELVO_API_BASE", server.base()},
                              {"VELVO_COLLECTION_SWITCH_MS", "1500"}};
    const auto opened = testing::startAndOpenLibraryFromPetPanel(session, velvo);
    ASSERT_TRUE(opened) << velvo.output();
    ASSERT_TRUE(eventually([&] { return velvo.activePetID() == "tangyuan"; }));
    const auto at = [&](int x, int y) { return opened->library.at(x, y); };
    EXPECT_FALSE(server.requestsTo("/api/client/collections").empty());

    // The fetched collection is the selected card (accent) and its overview is on the right:
    // the warm backdrop behind the title and the accent apply button.
    const QPoint card = at(28 + 12 + 150, 120 + 98 + 21);
    const QPoint backdrop = at(262 + 30, 120 + 28 + 6);
    const QPoint apply = at(262 + 166 + 10, 120 + 330 + 19);
    const auto near = [](const QColor& color, int r, int g, int b) {
        return std::abs(color.red() - r) < 8 && std::abs(color.green() - g) < 8 &&
               std::abs(color.blue() - b) < 8;
    };
    ASSERT_TRUE(eventually([&] {
        const QImage screen = session.screenshot(testing::artifactPath("collections-overview.png"));
        return !screen.isNull() && near(screen.pixelColor(card), 231, 143, 54) &&
               near(screen.pixelColor(apply), 231, 143, 54) &&
               near(screen.pixelColor(backdrop), 255, 240, 228);
    })) << velvo.output();

    // Apply: the collection's first pet comes to the desktop, then the carousel switches.
    testing::clickAt(session, apply.x() + 60, apply.y());
    ASSERT_TRUE(eventually([&] { return velvo.activePetID() == "mochi"; })) << velvo.output();
    session.screenshot(testing::artifactPath("collections-applied.png"));
    ASSERT_TRUE(eventually([&] { return velvo.activePetID() == "tangyuan"; })) << velvo.output();
    ASSERT_TRUE(eventually([&] { return velvo.activePetID() == "mochi"; })) << velvo.output();
    EXPECT_TRUE(velvo.process().isRunning());
}

TEST_F(CollectionsEndToEndTest, ApplyingDownloadsTheMissingPetAndTheCarouselShowsIt) {
    ASSERT_TRUE(session.isReady()) << session.error();
    // Only "mochi" is here; the collection's other pet is on the account alone.
    fs::remove_all(velvo.pets() / "tangyuan");
    writeLinks({{"s-mochi", "mochi"}});
    server.putPet(testing::mintSamplePet("s-tang", "汤圆"));
    velvo.extraEnvironment = {{"VELVO_API_BASE", server.base()},
                              {"VELVO_COLLECTION_SWITCH_MS", "1500"}};
    const auto opened = testing::startAndOpenLibraryFromPetPanel(session, velvo);
    ASSERT_TRUE(opened) << velvo.output();
    ASSERT_TRUE(eventually([&] { return velvo.activePetID() == "mochi"; }));
    const auto at = [&](int x, int y) { return opened->library.at(x, y); };
    const QPoint apply = at(262 + 166 + 10, 120 + 330 + 19);
    ASSERT_TRUE(eventually([&] {
        const QImage screen = session.screenshot();
        const QColor color = screen.isNull() ? QColor() : screen.pixelColor(apply);
        return std::abs(color.red() - 231) < 8 && std::abs(color.green() - 143) < 8 &&
               std::abs(color.blue() - 54) < 8;
    })) << velvo.output();

    // Apply: the missing pet is downloaded from the account, and at the next switch it is the
    // desktop's pet.
    testing::clickAt(session, apply.x() + 60, apply.y());
    std::string downloaded;
    ASSERT_TRUE(eventually(
        [&] {
            downloaded = testing::linkedFolder(velvo, "s-tang");
            return !downloaded.empty() && velvo.activePetID() == downloaded;
        },
        90s))
        << velvo.output();
    EXPECT_EQ(server.requestsTo("/api/client/pets/s-tang/archive").size(), 1u);
    EXPECT_TRUE(server.requestsTo("/api/client/pets/s-mochi/archive").empty());
    ASSERT_TRUE(eventually([&] {
        for (unsigned long window : session.windowsOfProcess(velvo.process().pid(), 1s)) {
            const auto frame = session.windowGeometry(window);
            const QImage screen =
                session.screenshot(testing::artifactPath("collections-downloaded-pet.png"));
            if (window != opened->library.window && frame && !screen.isNull() &&
                testing::mintPixels(screen, *frame) > 2000) {
                return true;
            }
        }
        return false;
    })) << velvo.output();
    // The carousel goes on: back to the first pet.
    ASSERT_TRUE(eventually([&] { return velvo.activePetID() == "mochi"; })) << velvo.output();
    EXPECT_TRUE(velvo.process().isRunning());
}

} // namespace
} // namespace velvo
