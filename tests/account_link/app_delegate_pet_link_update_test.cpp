// One linked pet updated by the application object against the account test server: the real
// adoption and the merge of the user's custom action, and the outcomes that change nothing.
#include "account_link/pet_link_content_hash.h"
#include "app/app_delegate.h"
#include "platform/files.h"
#include "support/account_test_server.h"
#include "support/memory_pet_link_secret_store.h"
#include "support/pet_spec.h"
#include "support/test_files.h"
#include "support/tree_snapshot.h"

#include <future>
#include <gtest/gtest.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using testing::AccountTestServer;
using Files = std::map<std::string, std::string>;

// Updates one linked pet through updatePetLink and compares the outcome, the pet's folder and the
// saved link with what was there before. SetUp pairs the app, writes the installed pet and stores
// a link whose hashes describe exactly those files; a test then publishes other content on the
// server and runs the update on petLinkQueue. The last test stands outside this fixture and calls
// checkPetLinkUpdates, reading only its status message and busy flag.
class AppDelegatePetLinkUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ignored;
        fs::remove(*app.petLinkStoreURL(), ignored);
        fs::remove(*app.petLinkCredentialFallbackURL(), ignored);
        app.setPetLinkSecretStoreForTesting(&secrets);
        server.setDevice(device.id, device.secret);
        app.petLinkDeviceStore().save(device, app.petLinkCredentialFallbackURL());
        app.savePairedServerBase(server.base());

        pet = *app.petsDirectoryURL() / "mochi";
        // Clears what an earlier run may have left, since a stray file would enter the snapshot
        // below and with it the recorded hashes.
        fs::remove_all(pet);
        testing::writePet(pet, {.name = "Mochi", .characterID = "cat"});
        const auto installedFiles = testing::treeContents(pet);
        // Hashes each file as installed. An edit a test makes afterwards therefore differs from
        // the record, while untouched files still match it.
        for (const auto& [path, bytes] : installedFiles) {
            link.files[path] = petLinkSHA256(bytes);
        }
        // Computed over the same snapshot as the per-file hashes, so the two parts of the record
        // describe one version.
        link.contentHash = AccountTestServer::contentHash(installedFiles);
        link.serverBase = server.base();
        // Saved only once the hashes and the base are filled in, because a later test expects the
        // stored record to equal link field by field.
        app.savePetLinkState(link);
    }
    void TearDown() override { fs::remove_all(pet); }

    // The next version on the server: one more idle frame.
    void publishNewVersion(bool forbidden = false) {
        // The new version is built outside the pets directory and handed to the server as a map of
        // bytes, so publishing leaves the installed pet untouched.
        const platform::PrivateTemporaryDirectory scratch{"velvo-next-pet-"};
        const auto next = testing::writePet(
            scratch.path() / "next", {.name = "Mochi", .characterID = "cat", .idleFrames = 3});
        server.putPet({.id = "mochi",
                       .name = "Mochi",
                       .characterId = "cat",
                       .files = testing::treeContents(next),
                       .forbidden = forbidden});
    }

    PetLinkUpdateOutcome update() {
        std::promise<PetLinkUpdateOutcome> outcome;
        // The job runs on petLinkQueue, and get() blocks the test until it has set the outcome, so
        // the checks that follow see the finished update.
        app.petLinkQueue.async([&] { outcome.set_value(app.updatePetLink(link, {})); });
        return outcome.get_future().get();
    }

    const PetLinkDevice device{"dev-1", "s3cret"};
    testing::MemoryPetLinkSecretStore secrets;
    AccountTestServer server;
    AppDelegate app;
    fs::path pet;
    // The base and the hashes stay blank here because they are known only after SetUp has the
    // server and the pet's files.
    PetLinkState link{
        .petId = "mochi", .serverBase = "", .localDirId = "mochi", .contentHash = "", .files = {}};
};

TEST_F(AppDelegatePetLinkUpdate, UpdateKeepsTheCustomActionAndSavesTheLink) {
    // The user replaced "walk" with frames of a video.
    auto manifest = nlohmann::json::parse(testing::readBytes(pet / "manifest.json"));
    // A braced list of pairs that start with a string becomes a JSON object, while the inner list
    // with one string stays an array, so frames holds a single path.
    manifest["animations"]["walk"] = {
        {"fps", 8}, {"loop", true}, {"frames", {"sprites/walk/0000.png"}}};
    testing::writeBytes(pet / "manifest.json", manifest.dump(2));
    testing::writePng(pet / "sprites/walk/0000.png", 3, 3);
    // The manifest entry written above doesn't name this file, so its survival shows that the
    // merge keeps more than the frames an action lists.
    testing::writeBytes(pet / "custom-videos/walk/source.mov", "movie");
    const auto customFrame = testing::readBytes(pet / "sprites/walk/0000.png");
    publishNewVersion();

    const auto outcome = update();
    ASSERT_EQ(outcome.kind, PetLinkUpdateOutcome::Kind::updated)
        << (outcome.error ? petLinkMessage(outcome.error) : std::string());
    // Three idle frames are numbered 0000 to 0002, so this file can only have come from the new
    // version.
    EXPECT_TRUE(fs::exists(pet / "idle/0002.png"));
    EXPECT_EQ(testing::readBytes(pet / "sprites/walk/0000.png"), customFrame);
    EXPECT_EQ(testing::readBytes(pet / "custom-videos/walk/source.mov"), "movie");
    const auto updated = nlohmann::json::parse(testing::readBytes(pet / "manifest.json"));
    // The merged manifest mixes two sources: walk as the user left it and idle with the three
    // frames of the new version.
    EXPECT_EQ(updated["animations"]["walk"], manifest["animations"]["walk"]);
    EXPECT_EQ(updated["animations"]["idle"]["frames"].size(), 3u);

    const auto saved = app.petLinkStateStore().read().links;
    ASSERT_EQ(saved.size(), 1u);
    // The saved hash must move on with the new version, or the record would go on describing the
    // old one.
    EXPECT_NE(saved[0].contentHash, link.contentHash);
    // The record keeps the delivered files only, never the user's own.
    EXPECT_FALSE(saved[0].files.contains("custom-videos/walk/source.mov"));
    EXPECT_FALSE(saved[0].files.contains("sprites/walk/0000.png"));
    // No entry starting with .link- may remain beside the pet once the update is done.
    for (const auto& item : fs::directory_iterator(*app.petsDirectoryURL())) {
        EXPECT_FALSE(item.path().filename().string().starts_with(".link-"));
    }
}

TEST_F(AppDelegatePetLinkUpdate, OutcomesThatChangeNothing) {
    // The server holds a really different version here, so only the forbidden flag can be what
    // stops the update.
    publishNewVersion(/*forbidden=*/true);
    const auto before = testing::treeContents(pet);
    const auto forbidden = update();
    EXPECT_EQ(forbidden.kind, PetLinkUpdateOutcome::Kind::forbidden);
    EXPECT_EQ(forbidden.name, "Mochi");
    EXPECT_EQ(testing::treeContents(pet), before);
    // The hashes of the installed version must stay on record, as the folder still holds exactly
    // those files.
    EXPECT_EQ(app.petLinkStateStore().read().links, std::vector{link});

    // Serves the very bytes that are installed. Their content hash equals the linked one, which
    // makes the outcome unchanged although the pet is no longer forbidden.
    server.putPet({.id = "mochi",
                   .name = "Mochi",
                   .characterId = "cat",
                   .files = before,
                   .forbidden = false});
    EXPECT_EQ(update().kind, PetLinkUpdateOutcome::Kind::unchanged);
    EXPECT_EQ(testing::treeContents(pet), before);

    // The user deleted the pet: the link goes, nothing is asked.
    fs::remove_all(pet);
    // The two updates above have left requests in the list; without clearing it, the emptiness
    // check could not speak for this update alone.
    server.clearRequests();
    // The outcome is the same kind as for identical content; the link's removal is what tells the
    // two apart.
    EXPECT_EQ(update().kind, PetLinkUpdateOutcome::Kind::unchanged);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(app.petLinkStateStore().read().links.empty());
}

} // namespace
} // namespace velvo

namespace velvo {
namespace {

// Meets the conditions of a check one at a time, so that the next obstacle shows in the message:
// player mode, a paired account, at least one link, and no other job running. The busy flag must
// stay false at each stop where it is tested.
TEST(AppDelegatePetLinkUpdateCheck, WithoutLinksOnlyAManualCheckSpeaks) {
    testing::MemoryPetLinkSecretStore secrets;
    AppDelegate app;
    app.setPetLinkSecretStoreForTesting(&secrets);
    std::error_code ignored;
    fs::remove(*app.petLinkStoreURL(), ignored);
    fs::remove(*app.petLinkCredentialFallbackURL(), ignored);

    // Outside player mode nothing happens at all.
    app.checkPetLinkUpdates(PetLinkUpdateCheck::manual);
    EXPECT_EQ(app.petLinkStatusMessage, "");

    app.isPlayerMode = true;
    // The launch check meets the same missing account as the manual one after it, but it leaves
    // the message empty.
    app.checkPetLinkUpdates(PetLinkUpdateCheck::atLaunch);
    EXPECT_EQ(app.petLinkStatusMessage, "");
    EXPECT_FALSE(app.isPetLinkBusy);
    app.checkPetLinkUpdates(PetLinkUpdateCheck::manual);
    EXPECT_EQ(app.petLinkStatusMessage, "请先连接账号");

    app.petLinkDeviceStore().save({"dev-1", "s3cret"}, app.petLinkCredentialFallbackURL());
    app.savePairedServerBase("https://example.com");
    app.checkPetLinkUpdates(PetLinkUpdateCheck::manual);
    EXPECT_EQ(app.petLinkStatusMessage, "还没有从账号安装的宠物");
    EXPECT_FALSE(app.isPetLinkBusy);

    // With a link but another account job running, a manual check waits its turn.
    app.savePetLinkState({.petId = "mochi",
                          .serverBase = "https://example.com",
                          .localDirId = "mochi",
                          .contentHash = std::string(64, 'a'),
                          .files = {}});
    // A running video job blocks the check as well, though isPetLinkBusy itself is false.
    app.isVideoProcessing = true;
    app.checkPetLinkUpdates(PetLinkUpdateCheck::manual);
    EXPECT_EQ(app.petLinkStatusMessage, "正在处理上一个宠物，请稍候");
    EXPECT_FALSE(app.isPetLinkBusy);
    // There is no fixture to tidy up, so the test removes its fake pairing and link itself;
    // another test using this data folder would otherwise start with them.
    fs::remove(*app.petLinkStoreURL(), ignored);
    fs::remove(*app.petLinkCredentialFallbackURL(), ignored);
}

} // namespace
} // namespace velvo
