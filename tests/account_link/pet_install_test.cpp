// The first install of an account pet against the loopback test server: what it adopts and links,
// every refusal leaving the library, the links and the temporary folders as they were, and the
// foundations it stands on (the credential's own base, one read of it per job, termination).
#include "account_link/pet_link_error.h"
#include "account_link_fixture.h"
#include "library/pet_pack_import_error.h"
#include "support/row_names.h"

#include <fstream>
#include <future>

namespace velvo::testing {
namespace {

using namespace std::chrono_literals;
using Endpoint = AccountTestServer::Endpoint;

// Installs account pets through installPet and checks the pets directory, the link store and the
// temporary folders after success and after refusal. An install needs a paired device; it
// downloads the archive, compares its files with the X-Content-Hash header and then puts the pet
// in place and records its link. The refusal rows start from a good install, so they also show
// that the old pet survives. The remaining tests cover time limits, local pets with custom
// actions, which base may receive the credential, and quitting during a download.
class PetInstall : public AccountLinkTest {
protected:
    // Catches std::exception rather than one error type, because an install can fail with
    // account-link errors as well as pet pack import errors. Success gives "no error", so a
    // refusal that doesn't happen shows up as a wrong message.
    std::string petLinkMessageOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const std::exception& error) {
            return petLinkMessage(error);
        }
        return "no error";
    }
    // Runs the install on the calling thread with an empty progress callback, so an error reaches
    // the test as an exception.
    PetRecord install(const std::string& petId = "mochi") {
        return app->installPet(petId, server.base(), {});
    }
};

TEST_F(PetInstall, AdoptsTheArchiveAndLinksIt) {
    pair();
    AccountTestPet mochi = accountPet("mochi", "Mochi");
    // A dot file is easily skipped when a folder is walked or unpacked. Here it counts in the
    // server's hash, so losing it would fail the install.
    mochi.files[".hidden-note"] = "counted in the content hash";
    server.putPet(mochi);

    std::vector<std::int64_t> received;
    const PetRecord pet =
        app->installPet("mochi", server.base(),
                        [&](std::int64_t bytes, auto, double) { received.push_back(bytes); });
    EXPECT_EQ(pet.name, "Mochi");
    EXPECT_TRUE(fs::exists(pets / pet.id / "manifest.json"));
    EXPECT_TRUE(fs::exists(pets / pet.id / ".hidden-note"));
    ASSERT_FALSE(received.empty());
    // Progress counts the bytes of the archive, not of the unpacked files, and the last report
    // must cover the whole download. The archive is built again from the same files to get its
    // size.
    EXPECT_EQ(received.back(),
              static_cast<std::int64_t>(AccountTestServer::zipArchive(mochi.files).size()));

    const PetLinkStore store = links();
    ASSERT_EQ(store.links.size(), 1u);
    EXPECT_EQ(store.links[0].petId, "mochi");
    EXPECT_EQ(store.links[0].serverBase, server.base());
    EXPECT_EQ(store.links[0].localDirId, pet.id);
    EXPECT_EQ(store.links[0].contentHash, AccountTestServer::contentHash(mochi.files));
    // Each delivered file has its own entry, the hidden one included.
    EXPECT_EQ(store.links[0].files.size(), mochi.files.size());
    EXPECT_EQ(store.links[0].files.at("manifest.json"),
              AccountTestServer::sha256Hex(mochi.files.at("manifest.json")));
    // The pet's folder must be the only entry, so nothing used on the way may stay beside it in
    // the pets directory.
    EXPECT_EQ(entriesOf(pets), std::vector<std::string>{pet.id});
    EXPECT_TRUE(leftoverTemporaryFolders().empty());

    // The same pet again takes the place of its linked folder: one pet, one link.
    const PetRecord again = install();
    EXPECT_EQ(again.id, pet.id);
    EXPECT_EQ(entriesOf(pets), std::vector<std::string>{pet.id});
    EXPECT_EQ(links().links.size(), 1u);
}

// How the archive reply is spoilt, and what the user is told.
struct RefusedInstall {
    // Serves as the test's name suffix through RowNamedBy, so each row needs its own, in letters
    // and digits.
    const char* name;
    // Runs after the changed pet is on the server. A row either overrides the archive reply or
    // takes the pet away.
    std::function<void(AccountTestServer&, const AccountTestPet&)> spoil;
    // Absent: the validator's own message, whichever it is.
    std::optional<std::string> message;
};

// GoogleTest finds this through argument-dependent lookup and prints the row's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const RefusedInstall& refused, std::ostream* out) {
    *out << refused.name;
}

class RefusedInstalls : public PetInstall, public ::testing::WithParamInterface<RefusedInstall> {};

// The hash is sent exactly as given and never compared with the files, so a row can pair an
// archive with a wrong or badly written hash. Without a hash the header is left out altogether.
AccountTestReply archiveReply(const std::map<std::string, std::string>& files,
                              std::optional<std::string> hash) {
    AccountTestReply reply;
    reply.contentType = "application/zip";
    reply.body = AccountTestServer::zipArchive(files);
    if (hash) {
        reply.headers.emplace_back("X-Content-Hash", *hash);
    }
    return reply;
}

std::string upper(std::string text) {
    for (char& c : text) {
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values, which a plain char can hold.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Used for an absent header and also for one in upper case or one digit short. A well-formed hash
// that doesn't fit the files gets the mismatch text instead.
const std::string missingHash =
    "服务器返回的宠物包缺少校验头（X-Content-Hash），无法确认下载是否完整，请稍后重试。";
const std::string mismatch = "下载内容校验不通过，已保留原有宠物。";

// Installs a good version, offers a second one through a spoilt reply, and then compares the
// folder, the links and the manifest with their state before the refusal.
TEST_P(RefusedInstalls, LeaveTheLibraryTheLinksAndNoFileBehind) {
    pair();
    // A pet of the same account pet already installed and linked: it must stay as it was.
    AccountTestPet mochi = accountPet("mochi", "Mochi");
    server.putPet(mochi);
    const PetRecord before = install();
    const PetLinkStore linksBefore = links();
    const std::string manifestBefore = mochi.files.at("manifest.json");

    // The offer differs from the installed pet, so an install that went through in spite of the
    // spoilt reply would show in the link's content hash.
    AccountTestPet changed = accountPet("mochi", "Mochi Two", std::nullopt, 3);
    server.putPet(changed);
    // Must follow putPet: the PetGone row removes the pet, and putting it afterwards would bring
    // it back.
    GetParam().spoil(server, changed);
    const std::string message = petLinkMessageOf([&] { install(); });
    if (GetParam().message) {
        EXPECT_EQ(message, *GetParam().message);
    } else {
        // A row without a message only asks that the install fails; the wording is left to the
        // validator.
        EXPECT_NE(message, "no error");
    }

    EXPECT_EQ(entriesOf(pets), std::vector<std::string>{before.id});
    // The record must keep the old hashes, since the old files are still the installed ones.
    EXPECT_EQ(links(), linksBefore);
    std::ifstream manifest(pets / before.id / "manifest.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(manifest), {}), manifestBefore);
    EXPECT_TRUE(leftoverTemporaryFolders().empty());
}

INSTANTIATE_TEST_SUITE_P(
    HashAndArchive, RefusedInstalls,
    ::testing::Values(
        RefusedInstall{"HashMissing",
                       [](AccountTestServer& server, const AccountTestPet& pet) {
                           // The archive itself is intact, so the missing header alone must be
                           // enough to refuse it.
                           server.overrideReply(Endpoint::archive,
                                                archiveReply(pet.files, std::nullopt));
                       },
                       missingHash},
        RefusedInstall{"HashInUpperCase",
                       [](AccountTestServer& server, const AccountTestPet& pet) {
                           // The digits have the same value in upper case, yet the header counts
                           // as missing: its spelling is checked, not only its value.
                           server.overrideReply(
                               Endpoint::archive,
                               archiveReply(pet.files,
                                            upper(AccountTestServer::contentHash(pet.files))));
                       },
                       missingHash},
        RefusedInstall{"HashTooShort",
                       [](AccountTestServer& server, const AccountTestPet& pet) {
                           // Dropping the first character leaves 63 of the 64 hex digits of a
                           // SHA-256 digest.
                           server.overrideReply(
                               Endpoint::archive,
                               archiveReply(pet.files,
                                            AccountTestServer::contentHash(pet.files).substr(1)));
                       },
                       missingHash},
        RefusedInstall{"HashOfOtherContent",
                       [](AccountTestServer& server, const AccountTestPet& pet) {
                           auto other = pet.files;
                           // One extra space in the manifest changes the hash, while the archive
                           // is still built from the original files. The header is therefore well
                           // formed but belongs to other content.
                           other["manifest.json"] += " ";
                           server.overrideReply(
                               Endpoint::archive,
                               archiveReply(pet.files, AccountTestServer::contentHash(other)));
                       },
                       mismatch},
        RefusedInstall{"NotAZipArchive",
                       [](AccountTestServer& server, const AccountTestPet& pet) {
                           // The header is valid here, so the refusal must come from reading the
                           // archive. The content can't be hashed before the entries are unpacked,
                           // which is why the message is the archive error and not the mismatch.
                           AccountTestReply reply;
                           reply.body = "not a zip archive at all";
                           reply.headers.emplace_back("X-Content-Hash",
                                                      AccountTestServer::contentHash(pet.files));
                           server.overrideReply(Endpoint::archive, reply);
                       },
                       PetPackImportError::archiveListingFailed("读取归档摘要").errorDescription()},
        RefusedInstall{"EntryLeavingTheFolder",
                       [](AccountTestServer& server, const AccountTestPet& pet) {
                           // The hash covers the extra entry too, so a mismatch can't be the
                           // reason. The path has to be refused for itself, before anything is
                           // written outside the folder.
                           auto files = pet.files;
                           files["../escape.txt"] = "outside";
                           server.overrideReply(
                               Endpoint::archive,
                               archiveReply(files, AccountTestServer::contentHash(files)));
                       },
                       // The folder entry "../" comes first.
                       PetPackImportError::archiveUnsafePath("../").errorDescription()},
        RefusedInstall{"InvalidPet",
                       [](AccountTestServer& server, const AccountTestPet& pet) {
                           // The hash is taken after the frame is removed, so it fits the archive,
                           // and only the check of the pet itself can notice the gap.
                           auto files = pet.files;
                           files.erase("idle/0000.png");
                           server.overrideReply(
                               Endpoint::archive,
                               archiveReply(files, AccountTestServer::contentHash(files)));
                       },
                       std::nullopt},
        RefusedInstall{
            "PetGone",
            [](AccountTestServer& server, const AccountTestPet&) { server.removePet("mochi"); },
            "这只桌宠在服务器上暂时不可用，请稍后再试。"},
        RefusedInstall{"PetInConflict",
                       [](AccountTestServer& server, const AccountTestPet&) {
                           // A conflict reply gives the user the same text as a pet that is gone.
                           server.overrideReply(Endpoint::archive,
                                                AccountTestReply::error(409, "not_ready"));
                       },
                       "这只桌宠在服务器上暂时不可用，请稍后再试。"}),
    RowNamedBy<&RefusedInstall::name>());

TEST_F(PetInstall, RefusedBeforeAnyRequest) {
    EXPECT_EQ(petLinkMessageOf([&] { install("mochi"); }), "请先连接账号");
    // With the directory gone, the next attempt shows that the credential is checked before any
    // folder is made.
    fs::remove_all(pets);
    EXPECT_EQ(petLinkMessageOf([&] { install("mochi"); }), "请先连接账号");
    EXPECT_FALSE(fs::exists(pets)) << "the unpaired install created the pets directory";
    pair();
    // The app is paired by now, so the message can only come from the id: one of 129 characters,
    // one with a path separator, and an empty one. Each must be refused before it gets into a
    // request for a pet.
    for (const std::string& id : {std::string(129, 'a'), std::string("a/b"), std::string()}) {
        EXPECT_EQ(petLinkMessageOf([&] { install(id); }), "服务器返回的数据无法识别，已放弃安装。");
    }
    EXPECT_TRUE(server.requestsTo("/api/client/pets").empty());
}

TEST_F(PetInstall, StalledAndTricklingDownloadsEndWithinTheirLimits) {
    pair();
    server.putPet(accountPet("mochi", "Mochi"));
    // Shortened so that the test needn't wait out the normal limit. The reply stops after 1,000 of
    // 100,000 bytes, and one second of silence then ends the transfer.
    app->petLinkIdleLimit = 1s;
    AccountTestReply stalled;
    stalled.generatedBodyBytes = 100'000;
    stalled.stallAfterBytes = 1'000;
    server.overrideReply(Endpoint::archive, stalled);
    EXPECT_EQ(petLinkMessageOf([&] { install(); }), "网络不可用，稍后会自动重试");

    // Puts the idle limit back, so that only the overall limit can end the second download.
    app->petLinkIdleLimit = petLinkRequestTimeout;
    app->petLinkTransferLimits.overallTimeout = 1500ms;
    // Ten bytes every 50 ms never look idle, yet 100,000 bytes would take 10,000 steps, or 500
    // seconds. The overall limit of 1.5 seconds cuts this off after roughly 300 bytes.
    AccountTestReply trickle;
    trickle.generatedBodyBytes = 100'000;
    trickle.trickleBytes = 10;
    trickle.trickleInterval = 50ms;
    server.overrideReply(Endpoint::archive, trickle);
    EXPECT_EQ(petLinkMessageOf([&] { install(); }), "网络不可用，稍后会自动重试");
    // Both downloads had begun to receive data, so this also shows that a partial archive leaves
    // neither a pet nor a temporary folder.
    EXPECT_TRUE(entriesOf(pets).empty());
    EXPECT_TRUE(leftoverTemporaryFolders().empty());
}

TEST_F(PetInstall, ReplacingAPetWithCustomActionsIsRefused) {
    pair();
    // A local pet of the same character, made by hand, whose idle action the user replaced.
    server.putPet(accountPet("mochi", "Mochi", "char-mochi"));
    AccountTestPet local = accountPet("local", "Mochi", "char-mochi");
    // The files are written straight to disk, so no link record names this folder. The install has
    // to recognise the pet by what its files say.
    for (const auto& [path, bytes] : local.files) {
        fs::create_directories((pets / "local" / path).parent_path());
        std::ofstream(pets / "local" / path, std::ios::binary) << bytes;
    }
    // The folders alone mark idle as replaced; no file has to be inside them.
    fs::create_directories(pets / "local" / ".original-actions" / "idle" / "sprites");
    EXPECT_EQ(petLinkMessageOf([&] { install(); }),
              PetLinkError::replacedPetHasCustomActions("Mochi").errorDescription());
    // The refusal must leave the local pet as the only entry and record no link to it.
    EXPECT_EQ(entriesOf(pets), std::vector<std::string>{"local"});
    EXPECT_TRUE(links().links.empty());

    // Without them the install takes the local pet's place, keeping its id.
    fs::remove_all(pets / "local" / ".original-actions");
    // The folder keeps the name local while the account knows the pet as mochi, so a link's
    // localDirId and petId may differ.
    EXPECT_EQ(install().id, "local");
    EXPECT_EQ(links().links.at(0).localDirId, "local");
}

TEST_F(PetInstall, CredentialKeepsItsBaseWhenThePairedBaseIsGone) {
    pair();
    server.putPet(accountPet("mochi", "Mochi"));
    // The service forgot the device: the paired base goes, the credential stays.
    app->handlePetLinkAuthFailure(PetLinkError::deviceUnpaired());
    ASSERT_FALSE(links().pairedServerBase);

    // Pairing again offers the stored credential to the base that issued it.
    server.setPairCode("ABCD-2345");
    app->pairDevice("ABCD2345", server.base());
    const auto pairs = server.requestsTo("/api/client/pair");
    ASSERT_EQ(pairs.size(), 1u);
    const auto body = nlohmann::json::parse(pairs[0].body);
    EXPECT_EQ(body["device"], (nlohmann::json{{"id", "dev-1"}, {"secret", secret}}));
    // Pairing again keeps the same id and secret and ties them to the base once more, so no second
    // device appears.
    EXPECT_EQ(app->loadPetLinkDevice(),
              (PetLinkDevice{.id = "dev-1", .secret = secret, .serverBase = server.base()}));
    EXPECT_EQ(links().pairedServerBase, server.base());
}

TEST_F(PetInstall, OneJobReadsThePairedBaseOnceNotPerRequest) {
    pair();
    server.putPet(accountPet("mochi", "Mochi"));
    // Loaded while the store file still exists, so the value carries its serverBase along. That
    // base lets the request below go out after the file is deleted.
    const std::optional<PetLinkDevice> device = app->loadPetLinkDevice();
    ASSERT_TRUE(device);
    // The store changes under a running job: its requests go on with the base loaded at its
    // start, without reading the store again.
    fs::remove(*app->petLinkStoreURL());
    auto request = app->petLinkRequest(server.base(), "/api/client/collections", "GET", device);
    EXPECT_EQ(AppDelegate::petLinkData(request, petLinkSmallReplyMaximumBytes).response.statusCode,
              200);
}

TEST_F(PetInstall, CredentialOfAnotherBaseHasItsOwnMessage) {
    pair();
    AccountTestServer other;
    // The other server knows the same device and has the pet, so it could serve the install. Only
    // the app's own check of the base can refuse it.
    other.setDevice("dev-1", secret);
    other.putPet(accountPet("mochi", "Mochi"));
    EXPECT_EQ(petLinkMessageOf([&] { app->installPet("mochi", other.base(), {}); }),
              PetLinkError::credentialWithheld().errorDescription());
    EXPECT_NE(PetLinkError::credentialWithheld().errorDescription(),
              PetLinkError::deviceUnpaired().errorDescription());
    EXPECT_TRUE(other.requests().empty());
    // The pairing is intact.
    app->handlePetLinkAuthFailure(PetLinkError::credentialWithheld());
    EXPECT_TRUE(app->isPetLinkPaired());
}

TEST_F(PetInstall, TerminationCancelsTheTransferAndDropsQueuedJobs) {
    pair();
    server.putPet(accountPet("mochi", "Mochi"));
    AccountTestReply stalled;
    stalled.generatedBodyBytes = 1'000'000;
    // The first 1,000 bytes are enough to report progress, and the rest of the million never
    // comes, so the job can't finish by itself.
    stalled.stallAfterBytes = 1'000;
    server.overrideReply(Endpoint::archive, stalled);

    std::promise<std::string> firstJob;
    // Atomic because the jobs set these flags on the queue's thread while the test reads them on
    // its own.
    std::atomic<bool> started{false};
    std::atomic<bool> secondRan{false};
    app->petLinkQueue.async([&] {
        try {
            // Progress above zero proves that the transfer is running, so quitting meets an open
            // download and not a job that hasn't started.
            app->installPet("mochi", server.base(), [&](auto received, auto, double) {
                if (received > 0) {
                    started = true;
                }
            });
            firstJob.set_value("installed");
        } catch (const std::exception& error) {
            firstJob.set_value(petLinkMessage(error));
        }
    });
    // Waits behind the stalled install, so it has had no chance to run when the app quits.
    app->petLinkQueue.async([&] { secondRan = true; });
    ASSERT_TRUE(waitOnMainQueue([&] { return started.load(); }));

    // The stalled transfer would hold the queue for its 30 s idle limit; quitting ends it.
    app->applicationWillTerminate();
    // A cancelled transfer ends with the same network message as a timeout. Waiting for the result
    // also proves that the first job has finished before the app is destroyed.
    EXPECT_EQ(firstJob.get_future().get(), "网络不可用，稍后会自动重试");
    EXPECT_FALSE(secondRan);
    // Destroys the application while the flags its jobs refer to still exist. The second look at
    // secondRan catches a dropped job that would run during destruction.
    app.reset();
    EXPECT_FALSE(secondRan);
    EXPECT_TRUE(leftoverTemporaryFolders().empty());
}

} // namespace
} // namespace velvo::testing
