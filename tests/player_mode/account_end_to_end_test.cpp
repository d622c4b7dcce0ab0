// The account link on the real installed program, on a private desktop with a keyring, against
// the loopback account service: a pairing link followed through xdg-open pairs, downloads and
// installs the pet picked on the web (the library window shows the download's progress) and puts
// it on the desktop, with the credential in the keyring only; an update from the main menu then
// fetches only the files that changed and keeps the user's own action. Screenshots are kept in
// build/test-artifacts for a person to look at.
#include "player_mode/account_desktop.h"
#include "support/screenshots.h"
#include "support/test_files.h"
#include "support/tree_snapshot.h"
#include "support/video_test_media.h"

#include <QImage>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::AccountTestServer;
using testing::eventually;
using Endpoint = AccountTestServer::Endpoint;

bool near(const QColor& color, int r, int g, int b) {
    return std::abs(color.red() - r) < 10 && std::abs(color.green() - g) < 10 &&
           std::abs(color.blue() - b) < 10;
}

// Where the library window draws the account's status line and its progress bar (content
// coordinates, top-left origin).
const QRect statusLine(370, 102, 416, 18);
const QRect progressBar(370, 122, 416, 6);

class AccountEndToEndTest : public testing::AccountDesktopTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AccountDesktopTest::SetUp());
        if (IsSkipped()) {
            return;
        }
        // A local pet is on the desktop before the account's arrives.
        velvo.addSamplePet("mochi");
        server.putPet(sesame);
    }

    // The pet window's area in a fresh screenshot, with how much of it is mint.
    int mintOnThePet(unsigned long petWindow, const std::optional<fs::path>& keep = {}) {
        const QImage screen = session.screenshot(keep);
        const auto frame = session.windowGeometry(petWindow);
        return screen.isNull() || !frame ? 0 : testing::mintPixels(screen, *frame);
    }

    std::string credentialInTheKeyring() {
        return session
            .run("secret-tool",
                 {"lookup", "service", "com.zantor.velvo.device", "account", "device-credential"})
            .output;
    }

    const testing::AccountTestPet sesame = testing::mintSamplePet("sesame", "薄荷团子");
};

TEST_F(AccountEndToEndTest,
       APairingLinkDownloadsInstallsAndShowsThePetWithTheCredentialInTheKeyring) {
    // The archive stops halfway until the test has looked at the progress.
    testing::AccountTestReply archive;
    archive.contentType = "application/zip";
    archive.body = AccountTestServer::zipArchive(sesame.files);
    archive.headers.emplace_back("X-Content-Hash", AccountTestServer::contentHash(sesame.files));
    archive.holdAfterBytes = static_cast<std::int64_t>(archive.body.size() / 2);
    server.overrideReply(Endpoint::archive, archive, 1);

    const auto pet = testing::startAndWaitForPet(session, velvo);
    ASSERT_TRUE(pet) << velvo.output();
    ASSERT_TRUE(eventually([&] { return velvo.activePetID() == "mochi"; })) << velvo.output();
    EXPECT_LT(mintOnThePet(*pet), 50) << "the local pet is not mint";

    ASSERT_NO_FATAL_FAILURE(
        openLink(std::string("quillet://pair/") + testing::pairingLinkCode + "?pet=sesame"));
    // The running instance took the link: its library window is up and the download under way.
    const auto library = testing::waitForLibraryOnScreen(session, velvo);
    ASSERT_TRUE(library) << velvo.output();
    ASSERT_TRUE(server.waitUntilHeld(90s)) << velvo.output();
    const QPoint filled = library->at(progressBar.left() + 20, progressBar.center().y());
    const QPoint track = library->at(progressBar.right() - 16, progressBar.center().y());
    ASSERT_TRUE(eventually([&] {
        const QImage screen = session.screenshot(testing::artifactPath("account-downloading.png"));
        return !screen.isNull() && near(screen.pixelColor(filled), 243, 166, 66) &&
               near(screen.pixelColor(track), 226, 215, 201);
    })) << "no progress bar halfway: "
        << velvo.output();
    // The status line above the bar carries text (dark strokes on the light window).
    const QImage during = session.screenshot();
    const QRect status(library->at(statusLine.left(), statusLine.top()), statusLine.size());
    int strokes = 0;
    for (int y = status.top(); y <= status.bottom(); ++y) {
        for (int x = status.left(); x <= status.right(); ++x) {
            strokes += qGray(during.pixel(x, y)) < 160 ? 1 : 0;
        }
    }
    EXPECT_GT(strokes, 50);

    server.releaseHeldReplies();
    std::string folder;
    ASSERT_TRUE(eventually(
        [&] {
            folder = linkedFolder("sesame");
            return !folder.empty() && velvo.activePetID() == folder;
        },
        90s))
        << velvo.output();
    EXPECT_EQ(testing::treeContents(velvo.pets() / folder), sesame.files);
    // The account's pet is the one on the desktop now.
    std::optional<unsigned long> petWindow;
    ASSERT_TRUE(eventually([&] {
        for (unsigned long window : session.windowsOfProcess(velvo.process().pid(), 1s)) {
            if (window != library->window && mintOnThePet(window) > 2000) {
                petWindow = window;
                return true;
            }
        }
        return false;
    })) << velvo.output();
    mintOnThePet(*petWindow, testing::artifactPath("account-installed.png"));

    // The credential went into the keyring, and nowhere else: no file of the user, no file of
    // the keyring in the clear, no line of output.
    const std::string stored = credentialInTheKeyring();
    EXPECT_NE(stored.find(deviceID), std::string::npos) << stored;
    EXPECT_NE(stored.find(deviceSecret), std::string::npos);
    EXPECT_EQ(testing::filesHolding(velvo.home(), deviceSecret), std::vector<fs::path>{});
    EXPECT_FALSE(fs::exists(velvo.dataHome() / "Velvo/device-credential.json"));
    ASSERT_FALSE(fs::is_empty(session.keyringDataFolder()));
    EXPECT_EQ(testing::filesHolding(session.keyringDataFolder(), deviceSecret),
              std::vector<fs::path>{});
    EXPECT_EQ(velvo.output().find(deviceSecret), std::string::npos);

    // The pairing carried the code and no credential; the download carried the credential.
    const auto pairing = server.requestsTo("/api/client/pair");
    ASSERT_EQ(pairing.size(), 1u);
    EXPECT_EQ(json::parse(pairing[0].body).value("code", ""), testing::serverPairingCode);
    EXPECT_FALSE(pairing[0].header("Authorization"));
    const auto downloads = server.requestsTo("/api/client/pets/sesame/archive");
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].header("Authorization"), "Bearer " + deviceID + "." + deviceSecret);
    EXPECT_TRUE(velvo.process().isRunning());
}

TEST_F(AccountEndToEndTest, AnUpdateFromTheMenuFetchesOnlyChangedFilesAndKeepsTheCustomAction) {
    ASSERT_TRUE(testing::startAndWaitForPet(session, velvo)) << velvo.output();
    const std::string folder = pairThroughLinkAndWaitForPet("sesame");
    ASSERT_FALSE(folder.empty()) << velvo.output();
    const fs::path installed = velvo.pets() / folder;
    const std::string indexPath = "/api/client/pets/sesame/index";

    // The next launch checks the linked pet once, quietly: nothing changed, so the index is
    // answered "not modified".
    velvo.process().stop();
    server.clearRequests();
    ASSERT_TRUE(testing::startAndWaitForPet(session, velvo)) << velvo.output();
    ASSERT_TRUE(eventually([&] { return !server.requestsTo(indexPath).empty(); }, 60s))
        << velvo.output();
    const auto launchIndex = server.requestsTo(indexPath);
    ASSERT_EQ(launchIndex.size(), 1u);
    EXPECT_EQ(launchIndex[0].header("If-None-Match"), AccountTestServer::contentHash(sesame.files));
    EXPECT_EQ(session.windowsOfProcess(velvo.process().pid(), 5s).size(), 1u)
        << "the check at launch opened a window";

    // The user's own "greet", made from a video with the command line.
    const testing::ScratchFolder scratch;
    const fs::path movie = scratch.path() / "clip.mp4";
    ASSERT_TRUE(testing::makeLavfiVideo(movie, "color=c=0x00ff00:s=200x200:d=1.5:r=24,"
                                               "drawbox=x=70:y=40:w=60:h=120:color=red:t=fill"));
    testing::ChildProcessHandle replace =
        velvo.launch(session, (velvo.prefix() / "bin/velvo").string(),
                     {"--replace-custom-video", installed.string(), "greet", movie.string()},
                     velvo.home() / "replace.log");
    ASSERT_EQ(replace.waitForExit(120s), 0) << testing::readBytes(velvo.home() / "replace.log");
    const auto customFrames = testing::treeContents(installed / "frames/greet");
    const json customEntry =
        json::parse(testing::readBytes(installed / "manifest.json"))["animations"]["greet"];
    ASSERT_NE(customFrames, testing::treeContents(velvo.pets() / "mochi/frames/greet"));

    // The library window; its collections are fetched on the account queue after the launch's
    // check, so once they are asked for, that check is over.
    const auto library = testing::raiseLibraryBySecondStart(session, velvo);
    ASSERT_TRUE(library) << velvo.output();
    ASSERT_TRUE(eventually([&] { return !server.requestsTo("/api/client/collections").empty(); }))
        << velvo.output();
    const QRect status(library->at(statusLine.left(), statusLine.top()), statusLine.size());

    // On the server, two idle frames change and so does one original frame of "greet".
    testing::AccountTestPet next = sesame;
    for (const char* path : {"frames/idle/00.png", "frames/idle/01.png", "frames/greet/00.png"}) {
        next.files[path] = testing::pinkPicture(next.files[path]);
    }
    server.putPet(next);
    // Its index is held back until the test has seen the check running.
    testing::AccountTestReply index =
        testing::AccountTestReply::json(200, AccountTestServer::indexOf(next));
    index.holdAfterBytes = 8;
    server.overrideReply(Endpoint::index, index, 1);
    // What cannot be reused from the pet as it is: the changed files, and the manifest and the
    // originals of "greet", which on disk are the user's now.
    std::multiset<std::string> notReusable;
    for (const auto& [path, bytes] : next.files) {
        if (!fs::exists(installed / path) || testing::readBytes(installed / path) != bytes) {
            notReusable.insert(AccountTestServer::sha256Hex(bytes));
            EXPECT_TRUE(path == "manifest.json" || path.starts_with("frames/greet/") ||
                        path.starts_with("frames/idle/0"))
                << path;
        }
    }
    EXPECT_LT(notReusable.size(), next.files.size() / 4);

    // "检查宠物更新", the main menu's fourth row.
    ASSERT_NO_FATAL_FAILURE(chooseMainMenuCommand(*library, 4));
    ASSERT_TRUE(server.waitUntilHeld(90s)) << velvo.output();
    // The status line while the check runs, once it is drawn and holds still.
    QImage checking;
    ASSERT_TRUE(eventually([&] {
        const QImage screen =
            session.screenshot(testing::artifactPath("account-update-checking.png"));
        const QImage line = screen.isNull() ? QImage() : screen.copy(status);
        const bool settled = !line.isNull() && line == checking &&
                             testing::pixelsOtherThanDesktop(line, line.rect()) > 0;
        checking = line;
        return settled;
    }));
    server.releaseHeldReplies();
    ASSERT_TRUE(eventually(
        [&] {
            const auto links = linksOf(velvo).links;
            return links.size() == 1 &&
                   links[0].contentHash == AccountTestServer::contentHash(next.files);
        },
        90s))
        << velvo.output();
    // Then the summary replaces the running check's text.
    ASSERT_TRUE(eventually([&] {
        const QImage screen =
            session.screenshot(testing::artifactPath("account-update-summary.png"));
        return !screen.isNull() && screen.copy(status) != checking;
    }));

    // Only those files were fetched, each once; the launch's check ran once in all.
    std::multiset<std::string> fetched;
    for (const auto& request : server.requestsTo("/api/client/pets/sesame/blob/")) {
        fetched.insert(request.path.substr(request.path.rfind('/') + 1));
    }
    EXPECT_EQ(fetched, notReusable);
    EXPECT_TRUE(server.requestsTo("/api/client/pets/sesame/archive").empty());
    EXPECT_EQ(server.requestsTo(indexPath).size(), 2u);

    // The new idle frames are in; "greet" is still the user's, its backup the new original.
    EXPECT_EQ(testing::readBytes(installed / "frames/idle/00.png"),
              next.files["frames/idle/00.png"]);
    EXPECT_EQ(testing::readBytes(installed / "frames/idle/02.png"),
              sesame.files.at("frames/idle/02.png"));
    EXPECT_EQ(testing::treeContents(installed / "frames/greet"), customFrames);
    EXPECT_EQ(json::parse(testing::readBytes(installed / "manifest.json"))["animations"]["greet"],
              customEntry);
    EXPECT_EQ(testing::readBytes(installed / ".original-actions/greet/sprites/00.png"),
              next.files["frames/greet/00.png"]);
    EXPECT_TRUE(velvo.process().isRunning());
}

} // namespace
} // namespace velvo
