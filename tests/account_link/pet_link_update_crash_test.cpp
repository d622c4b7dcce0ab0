// An account update killed at a named point of its downloads, of the merge of the user's custom
// action (its original-backup refresh, the settling of a cut-short swap's journal) or of the
// folder swap: after the next launch's scan the pet is the old or the new version whole, with
// its custom action; the next check's sweep leaves no staging and the update then completes.
#include "account_link/account_link_fixture.h"
#include "account_link/pet_link_content_hash.h"
#include "account_link/pet_link_index_fetch.h"
#include "account_link/pet_link_server_base.h"
#include "account_link/pet_link_update_pipeline.h"
#include "custom_actions/action_replacement.h"
#include "custom_actions/custom_asset_transaction.h"
#include "custom_actions/custom_transaction_recovery.h"
#include "library/internal_entry_names.h"
#include "library/pet_adoption.h"
#include "library/pet_directory_validation.h"
#include "platform/dispatch.h"
#include "support/fault_point_child.h"
#include "support/row_names.h"
#include "support/test_files.h"
#include "support/tree_snapshot.h"
#include "support/video_test_media.h"

#include <future>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using testing::AccountTestServer;
using testing::snapshotTree;
using testing::treeContents;
using testing::TreeSnapshot;
using Files = std::map<std::string, std::string>;

// Version and index both go into the colour, so frames that differ in either have different bytes:
// version 2, index 1 gives (40, 50, 200). The values used, versions up to 7 and indexes up to 5,
// stay within 255. Equal arguments must give equal bytes, because the tests build the same version
// again and again and compare.
std::string framePng(int version, int index) {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(QColor(20 * version, 30 + 20 * index, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Version 1 as the account delivered it; version 2 changes an idle frame, adds four and
// redraws "walk" with one frame more, so that its original backup is refreshed.
Files accountVersion(int version) {
    const int idleFrames = version == 1 ? 2 : 6;
    const int walkFrames = version == 1 ? 3 : 4;
    Files files;
    nlohmann::json idle = nlohmann::json::array();
    nlohmann::json walk = nlohmann::json::array();
    for (int i = 0; i < idleFrames; ++i) {
        char path[32];
        std::snprintf(path, sizeof path, "idle/%04d.png", i);
        idle.push_back(path);
        // Frame 1 is drawn as version 1 in both versions. Of the eleven files of version 2 it is
        // the one that an update finds unchanged.
        files[path] = framePng(i == 1 ? 1 : version, i);
    }
    for (int i = 0; i < walkFrames; ++i) {
        char path[32];
        std::snprintf(path, sizeof path, "walk/%04d.png", i);
        walk.push_back(path);
        // Shifting the version by 5 gives walk frames the colours of 6 and 7, while idle frames
        // use 1 and 2. A walk frame that ended up under idle, or the other way round, would
        // therefore show.
        files[path] = framePng(version + 5, i);
    }
    files["manifest.json"] =
        nlohmann::json{{"name", "Mochi"},
                       {"character_id", "cat"},
                       {"animations",
                        {{"idle", {{"fps", 8}, {"loop", true}, {"frames", idle}}},
                         {"walk", {{"fps", 8}, {"loop", true}, {"frames", walk}}}}}}
            .dump(2);
    return files;
}

void writeFiles(const fs::path& folder, const Files& files) {
    for (const auto& [path, bytes] : files) {
        testing::writeBytes(folder / path, bytes);
    }
}

// Symbolic links are copied as links instead of being followed. The parent of `to` must exist, and
// `to` itself should not, since copying into an existing folder would merge the two trees.
void copyPet(const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// Turns adoption steps into point names of the same form as those of the file operations. The rows
// at the end spell these strings out, so a name changed here must be changed there too, or the
// child runs past its point.
std::string adoptionPointName(PetAdoptionStep step) {
    switch (step) {
    case PetAdoptionStep::renamedIntoPlace:
        return "adoption.renamed-into-place";
    case PetAdoptionStep::wroteReplacementNote:
        return "adoption.wrote-replacement-note";
    case PetAdoptionStep::exchanged:
        return "adoption.exchanged";
    case PetAdoptionStep::movedTargetAside:
        return "adoption.moved-target-aside";
    case PetAdoptionStep::movedStagedIntoPlace:
        return "adoption.moved-staged-into-place";
    case PetAdoptionStep::namedBackup:
        return "adoption.named-backup";
    case PetAdoptionStep::removedBackup:
        return "adoption.removed-backup";
    }
    return "adoption.unknown";
}

// What the installed pet holds when the update starts.
enum class Installed {
    // "walk" replaced from a video.
    customAction,
    // ...and a second replacement of it cut short before its manifest was written: its journal
    // is still on disk, for the update's merge to settle.
    customActionWithCutShortSwap,
};

// The installed pets of both kinds, built once: the movie conversion is the slow part.
class InstalledPets {
public:
    InstalledPets() : root_("velvo-crash-pets-") {
        const fs::path movie = root_.path() / "clip.mp4";
        // When no movie can be made, ready_ stays false and SetUp stops each test with a failure
        // instead of comparing against empty folders.
        ready_ = testing::makeLavfiVideo(movie, "color=c=0x00ff00:s=160x120:d=1:r=24,"
                                                "drawbox=x=60:y=30:w=40:h=60:color=red:t=fill");
        if (!ready_) {
            return;
        }
        const fs::path custom = folder(Installed::customAction);
        // Starts from version 1 exactly as delivered and then runs the real replacement, so that
        // the custom frames, the video and the backup of the original have the layout the update
        // will meet.
        writeFiles(custom, accountVersion(1));
        CustomAssetTransactionState state;
        replaceAction(state, "walk",
                      {.id = "mochi",
                       .baseURL = custom,
                       .name = "Mochi",
                       .characterID = "cat",
                       .libraryWarning = std::nullopt,
                       .isDegraded = false,
                       .canActivate = true},
                      movie);
        // Kept as the expected contents: an update has to carry both folders over byte for byte.
        customFrames_ = treeContents(custom / "walk");
        video_ = treeContents(custom / "custom-videos");

        const fs::path journaled = folder(Installed::customActionWithCutShortSwap);
        fs::create_directories(journaled.parent_path());
        // The second kind is a copy of the first, which saves a second movie conversion. Its new
        // replacement is staged by hand in a work folder.
        copyPet(custom, journaled);
        const std::string work = ".custom-work-7A1F0000-0000-4000-8000-00000000000A";
        testing::writePng(journaled / work / "frames/0000.png", 8, 8, QColor(1, 2, 3));
        testing::writeBytes(journaled / work / "video/again.mp4", "another movie");
        auto manifest = nlohmann::json::parse(testing::readBytes(journaled / "manifest.json"));
        // The staged replacement has a single frame, so the manifest text it would write lists
        // just that one.
        manifest["animations"]["walk"]["frames"] = {"walk/0000.png"};
        // The swap runs in a child process that dies when it first reaches the manifest step. That
        // leaves on disk what a killed application leaves, with no destructor or error path
        // tidying up. The result also tells whether the point was reached, and the pets are not
        // ready without it.
        ready_ = testing::crashChildAt("swap.write-manifest", 1, [&](const auto& reach) {
            CustomAssetTransactionState child;
            child.fileOperationHook = reach;
            swapActionAssets(child, journaled / "walk", journaled / work / "frames",
                             journaled / "custom-videos/walk", journaled / work / "video",
                             journaled / "manifest.json", manifest.dump(2));
        });
    }

    bool ready() const { return ready_; }
    // Both folders are called "mochi", like the pet's id, and differ in their parent.
    fs::path folder(Installed kind) const {
        return root_.path() / (kind == Installed::customAction ? "custom" : "journaled") / "mochi";
    }
    const Files& customFrames() const { return customFrames_; }
    const Files& video() const { return video_; }

private:
    platform::PrivateTemporaryDirectory root_;
    bool ready_ = false;
    Files customFrames_;
    Files video_;
};

// Built at the first call and shared by all tests of this program, which copy from these folders
// and do their updates on the copies.
InstalledPets& installedPets() {
    static InstalledPets* pets = new InstalledPets();
    return *pets;
}

// One place to die. `occurrence` counts how often the point is reached: "download.blob-done" with
// 9 lets eight blobs finish and kills the child right after the ninth.
struct CrashRow {
    std::string label;
    Installed installed;
    std::string point;
    int occurrence;
    // The version the next launch finds: the new one only once the folders were swapped.
    bool newVersionSurvives;
};

// googletest finds this function by its name and prints the label in messages, not the raw bytes
// of the row.
void PrintTo(const CrashRow& row, std::ostream* os) {
    *os << row.label;
}

// Version 2 on the server, version 1 installed with "walk" made from a video.
class PetLinkUpdateOfCustomPet : public testing::AccountLinkTest {
protected:
    // Before any test's private temporary folder is in place.
    static void SetUpTestSuite() { installedPets(); }

    void SetUp() override {
        ASSERT_TRUE(installedPets().ready());
        pair();
        // The server offers version 2 from the start; which version the application believes it
        // has is decided by the link that install() saves.
        server.putPet({.id = "mochi",
                       .name = "Mochi",
                       .characterId = "cat",
                       .files = accountVersion(2),
                       .forbidden = false});
    }

    fs::path pet() const { return pets / "mochi"; }

    // Puts the installed pet of that kind in place, linked as version 1.
    void install(Installed kind) {
        // The old tree has to go first, because copying over it would leave behind files that the
        // fresh pet does not have.
        fs::remove_all(pet());
        copyPet(installedPets().folder(kind), pet());
        // The link describes version 1 as the account delivered it, not the folder with its
        // replaced walk. The update compares the server's version with this record.
        PetLinkState link{.petId = "mochi",
                          .serverBase = server.base(),
                          .localDirId = "mochi",
                          .contentHash = AccountTestServer::contentHash(accountVersion(1)),
                          .files = {}};
        for (const auto& [path, bytes] : accountVersion(1)) {
            link.files[path] = petLinkSHA256(bytes);
        }
        // Starts the link store over, so that this link is the single one in it and no newer hash
        // from an earlier update remains.
        std::error_code ignored;
        fs::remove(*app->petLinkStoreURL(), ignored);
        app->savePetLinkState(link);
    }

    // The tree of the pet as it settles when nothing is interrupted: before the update (after
    // the scan's recovery of a cut-short swap) and after it.
    struct Reference {
        TreeSnapshot before;
        TreeSnapshot after;
    };
    // Computed once per kind and kept across tests, as it takes a full update. It installs and
    // updates the pet itself, so callers must ask for it before they call install(). References
    // into a std::map stay valid when other entries are added.
    const Reference& referenceFor(Installed kind) {
        static std::map<Installed, Reference> references;
        if (const auto found = references.find(kind); found != references.end()) {
            return found->second;
        }
        Reference reference;
        install(kind);
        {
            // Settles the journal as the scan at launch would. For the pet without a journal this
            // changes nothing that matters: the snapshot is simply the installed pet.
            CustomAssetTransactionState settle;
            EXPECT_TRUE(recoverInterruptedCustomTransactions(settle, pet()).empty());
            reference.before = snapshotTree(pet());
        }
        // Installed afresh because the recovery has just settled the journal, while the update
        // must meet it unsettled.
        install(kind);
        const auto outcome = update();
        EXPECT_EQ(outcome.kind, PetLinkUpdateOutcome::Kind::updated)
            << (outcome.error ? petLinkMessage(outcome.error) : std::string());
        reference.after = snapshotTree(pet());
        // Checks the reference itself. Without this, a faulty update would be compared with its
        // own faulty result and pass.
        expectTheNewVersionWithTheCustomAction();
        return references.emplace(kind, std::move(reference)).first->second;
    }

    // Runs the update on the account queue and waits for it. The lambda may capture locals by
    // reference because get() does not return before the outcome is set. Exactly one link is
    // expected, since front() is taken without a further check.
    PetLinkUpdateOutcome update() {
        const auto links = app->petLinkStateStore().read().links;
        EXPECT_EQ(links.size(), 1u);
        std::promise<PetLinkUpdateOutcome> outcome;
        app->petLinkQueue.async([&] { outcome.set_value(app->updatePetLink(links.front(), {})); });
        return outcome.get_future().get();
    }

    // The update of the installed pet as the account queue runs it, in this (forked) process,
    // with every named point reported to `reach`.
    void updateReporting(const std::function<void(std::string_view)>& reach) {
        // The child makes its own application object: a fork carries over just the calling thread,
        // so queues of the parent cannot be relied on to run anything here. It reads the same link
        // file and a copy of the same secrets.
        AppDelegate child;
        child.setPetLinkSecretStoreForTesting(&secrets);
        const PetLinkState link = child.petLinkStateStore().read().links.at(0);
        const auto device = child.loadPetLinkDevice();
        if (!device) {
            // Throws where a test would assert, since a googletest failure recorded in the child
            // would not show in the parent. The run ends before its point.
            throw std::runtime_error("no device");
        }
        platform::DispatchQueue downloads{"test.crash-downloads", 4};
        const auto base = normalizedPetLinkServerBase(link.serverBase);
        if (!base) {
            throw std::runtime_error("no service base");
        }
        auto services = child.petLinkUpdateServices(*base, *device);
        services.blobs.queue = &downloads;
        // Wraps the real download, so that the bytes, limits and errors are those of the
        // application and just the reports are added.
        services.blobs.download = [&](const PetLinkRequest& request, const fs::path& destination,
                                      std::int64_t maximumBytes,
                                      const PetLinkDownloadProgress& progress,
                                      const PetLinkDownloadOptions& options) {
            const auto result = petLinkDownload(
                request, destination, maximumBytes,
                [&](std::int64_t received, std::optional<std::int64_t> total, double speed) {
                    // A progress report before any data has come does not count, so the kill
                    // happens with part of a blob received.
                    if (received > 0) {
                        reach("download.chunk");
                    }
                    if (progress) {
                        progress(received, total, speed);
                    }
                },
                options);
            // Reported after the download has returned, when the blob is complete but the update
            // has not yet gone on with it.
            reach("download.blob-done");
            return result;
        };
        // Makes the file operations of the merge, of the backup refresh and of the journal's
        // rollback report their names through the same function.
        child.customTransactions.fileOperationHook = reach;
        services.adopt = [&](const fs::path& staged, const std::string& targetID) {
            auto adoption = child.petAdoptionServices();
            adoption.afterStep = [&](PetAdoptionStep step) { reach(adoptionPointName(step)); };
            auto record = adoptStagedPetDirectory(staged, targetID, adoption);
            // By now the new folder is in place, but applyPetLinkUpdate has not got the record
            // back. Dying here leaves a new pet with an old link.
            reach("update.adopted");
            return record;
        };
        const auto index = fetchPetLinkIndex(link, services.blobs.makeRequest);
        if (!index) {
            throw std::runtime_error("no index");
        }
        applyPetLinkUpdate(link, *index, services, {});
    }

    // The next launch: a new application object scans the library.
    void relaunch() {
        // Nothing held in memory survives, so whatever the scan repairs it must work out from the
        // disk alone.
        app = std::make_unique<AppDelegate>();
        app->setAlertPresenterForTesting(std::make_unique<testing::RecordingAlerts>(alerts));
        app->setPetLinkSecretStoreForTesting(&secrets);
        app->isPlayerMode = true;
        // The scan is the step under test: it has to settle a leftover journal or a half-finished
        // adoption before the pet is looked at.
        app->availablePets(true);
    }

    // Staging folders of a check long ago are stale by now.
    void ageStaging() {
        // A folder left by the crash is seconds old, and the cleanup would take it for one still
        // in use. Moving its time back two hours saves the test from waiting.
        const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(2);
        for (const auto& entry : fs::directory_iterator(pets)) {
            if (entry.path().filename().string().starts_with(petLinkStagingPrefix)) {
                fs::last_write_time(entry.path(), longAgo);
            }
        }
    }

    void expectTheNewVersionWithTheCustomAction() {
        const auto installed = treeContents(pet());
        const auto next = accountVersion(2);
        for (const auto& [path, bytes] : next) {
            // These two differ from the delivered version on purpose: "walk" holds the custom
            // frames, and the manifest has been merged to list them.
            if (path.starts_with("walk/") || path == "manifest.json") {
                continue;
            }
            // at() throws for a missing file, so an idle frame that was not installed fails the
            // test as surely as one with wrong bytes.
            EXPECT_EQ(installed.at(path), bytes) << path;
        }
        EXPECT_EQ(treeContents(pet() / "walk"), installedPets().customFrames());
        EXPECT_EQ(treeContents(pet() / "custom-videos"), installedPets().video());
        // Restoring the original now gives the new version's walk.
        for (int i = 0; i < 4; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%04d.png", i);
            // Version 1 had three walk frames, so finding a fourth, 0003.png, proves that the
            // backup was refreshed and not merely kept.
            EXPECT_EQ(testing::readBytes(pet() / ".original-actions/walk/sprites" / name),
                      next.at(std::string("walk/") + name));
        }
        EXPECT_NO_THROW(validatePetDirectory(pet(), PetDirectoryValidationMode::strict));
    }
};

class PetLinkUpdateCrash : public PetLinkUpdateOfCustomPet,
                           public ::testing::WithParamInterface<CrashRow> {};

TEST_P(PetLinkUpdateCrash, NextLaunchFindsOneVersionWholeAndTheNextCheckFinishes) {
    const CrashRow& row = GetParam();
    // Taken before install(), because working out the reference leaves the pet updated.
    const Reference& reference = referenceFor(row.installed);
    install(row.installed);
    // Loads the image plugins before the child is forked (a scan of the pet itself would settle
    // its journal before the update gets to it).
    validatePetDirectory(installedPets().folder(Installed::customAction),
                         PetDirectoryValidationMode::strict);

    ASSERT_TRUE(testing::crashChildAt(row.point, row.occurrence,
                                      [&](const auto& reach) { updateReporting(reach); }))
        << "the update never reached " << row.point;

    relaunch();
    // The whole tree must equal one of the two references. A mix of versions, or a file too many,
    // matches neither.
    EXPECT_EQ(snapshotTree(pet()), row.newVersionSurvives ? reference.after : reference.before);
    for (const auto& name : testing::entriesOf(pet())) {
        // No work folder or journal of a swap may remain in the pet. Rescued backups are exempt.
        EXPECT_FALSE(isInternalCustomTransactionPath(name) &&
                     !name.starts_with(rescuedCustomBackupPrefix))
            << name;
    }

    ageStaging();
    app->cleanupStalePetLinkStaging();
    // The staging folder of the killed update is gone and the pet itself was not swept away with
    // it.
    EXPECT_EQ(testing::entriesOf(pets), std::vector<std::string>{"mochi"});

    // The link was not saved before the crash, so the next check applies the update (again).
    const auto outcome = update();
    // Expected even where the new version survived: the link still carries the hash of version 1,
    // so the check cannot know that the folder is already new.
    EXPECT_EQ(outcome.kind, PetLinkUpdateOutcome::Kind::updated)
        << (outcome.error ? petLinkMessage(outcome.error) : std::string());
    // Applying version 2 to a pet that already has it gives the same tree as the uninterrupted
    // update, so repeating the work does no harm.
    EXPECT_EQ(snapshotTree(pet()), reference.after);
    expectTheNewVersionWithTheCustomAction();
    EXPECT_EQ(links().links.at(0).contentHash, AccountTestServer::contentHash(accountVersion(2)));
    EXPECT_EQ(testing::entriesOf(pets), std::vector<std::string>{"mochi"});
}

// A replacement run by the command line while the application updates the pet: the update
// waits for a later check instead of copying a pet whose action is half swapped.
TEST_F(PetLinkUpdateOfCustomPet, ASwapOfAnotherProcessPostponesTheUpdate) {
    install(Installed::customAction);
    validatePetDirectory(pet(), PetDirectoryValidationMode::strict);
    const std::string work = ".custom-work-7A1F0000-0000-4000-8000-00000000000B";
    testing::writePng(pet() / work / "frames/0000.png", 8, 8, QColor(1, 2, 3));
    testing::writeBytes(pet() / work / "video/again.mp4", "another movie");
    // Recorded before the swap begins, because the swap moves these frames out of the work folder.
    const auto swapped = treeContents(pet() / work / "frames");
    auto manifest = nlohmann::json::parse(testing::readBytes(pet() / "manifest.json"));
    manifest["animations"]["walk"]["frames"] = {"walk/0000.png"};

    testing::PausedChild swap;
    // The child stops in the middle of the swap and stays alive, so it keeps hold of the pet,
    // unlike a killed process, whose swap others may settle.
    ASSERT_NO_FATAL_FAILURE(
        swap.start("swap.move-staged-action", [&](const testing::FaultReach& reach) {
            CustomAssetTransactionState own;
            own.fileOperationHook = reach;
            swapActionAssets(own, pet() / "walk", pet() / work / "frames",
                             pet() / "custom-videos/walk", pet() / work / "video",
                             pet() / "manifest.json", manifest.dump(2));
        }));

    const auto during = snapshotTree(pet());
    const auto postponed = update();
    EXPECT_EQ(postponed.kind, PetLinkUpdateOutcome::Kind::busy)
        << (postponed.error ? petLinkMessage(postponed.error) : std::string());
    // The postponed update must not touch the half-swapped pet, neither finishing nor undoing what
    // the other process has begun.
    EXPECT_EQ(snapshotTree(pet()), during);
    EXPECT_EQ(testing::entriesOf(pets), std::vector<std::string>{"mochi"});
    // The link stays at version 1; saving the new hash now would make the next check believe that
    // there is nothing to do.
    EXPECT_EQ(links().links.at(0).contentHash, AccountTestServer::contentHash(accountVersion(1)));

    ASSERT_NO_FATAL_FAILURE(swap.finish());

    // The next check carries the finished replacement into the new version.
    const auto outcome = update();
    ASSERT_EQ(outcome.kind, PetLinkUpdateOutcome::Kind::updated)
        << (outcome.error ? petLinkMessage(outcome.error) : std::string());
    // The frames are those of the second replacement, not the ones made from the first movie.
    EXPECT_EQ(treeContents(pet() / "walk"), swapped);
    EXPECT_EQ(testing::readBytes(pet() / "custom-videos/walk/again.mp4"), "another movie");
    // Version 1 has no idle/0005.png, so this file shows that the new version really came in.
    EXPECT_EQ(testing::readBytes(pet() / "idle/0005.png"), accountVersion(2).at("idle/0005.png"));
    EXPECT_EQ(testing::entriesOf(pets), std::vector<std::string>{"mochi"});
}

// From the merge until the new version has taken the pet's place no swap may start: what it
// changed in the old folder would be lost with it.
TEST_F(PetLinkUpdateOfCustomPet, TheInstalledPetStaysLockedUntilTheNewVersionIsIn) {
    install(Installed::customAction);
    const PetLinkState link = links().links.at(0);
    std::promise<void> done;
    app->petLinkQueue.async([&] {
        auto services = app->petLinkUpdateServices(*normalizedPetLinkServerBase(link.serverBase),
                                                   *app->loadPetLinkDevice());
        // The real adoption is kept and called from the wrapper, which looks at the lock at the
        // last moment before the folders change places.
        const auto adopt = services.adopt;
        int adoptions = 0;
        services.adopt = [&](const fs::path& staged, const std::string& targetID) {
            ++adoptions;
            CustomTransactionPetLock::Attempt attempt;
            EXPECT_FALSE(CustomTransactionPetLock::tryAcquire(pet(), attempt));
            // The attempt has to fail because the lock is held. Failing for another reason would
            // prove nothing about the update.
            EXPECT_EQ(attempt, CustomTransactionPetLock::Attempt::busy);
            return adopt(staged, targetID);
        };
        const auto index = fetchPetLinkIndex(link, services.blobs.makeRequest);
        EXPECT_TRUE(index);
        if (index) {
            applyPetLinkUpdate(link, *index, services, {});
        }
        // Without this count the test would also pass if the adoption, and the check inside it,
        // had not run at all.
        EXPECT_EQ(adoptions, 1);
        done.set_value();
    });
    done.get_future().wait();
    CustomTransactionPetLock::Attempt attempt;
    // Once the update is over the lock must be free again, or later replacements of this pet would
    // be refused.
    EXPECT_TRUE(CustomTransactionPetLock::tryAcquire(pet(), attempt));
    expectTheNewVersionWithTheCustomAction();
}

constexpr auto custom = Installed::customAction;
constexpr auto journaled = Installed::customActionWithCutShortSwap;

// The last column turns at the exchange of the folders: up to the replacement note the old version
// comes back, from "adoption.exchanged" on the new one stays. Rows with the journaled pet die
// first inside the rollback that the merge starts, then after it, to show that a half-settled
// journal can be settled again.
const CrashRow crashRows[] = {
    {"download mid blob", custom, "download.chunk", 1, false},
    {"download after the first blob", custom, "download.blob-done", 1, false},
    {"download after nine blobs", custom, "download.blob-done", 9, false},
    {"merge copying the custom videos", custom, "merge.copy-custom-videos", 1, false},
    {"merge copying the original backups", custom, "merge.copy-original-actions", 1, false},
    {"refresh copying the new frames", custom, "merge.refresh-original.copy-sprites", 1, false},
    {"refresh writing the new entry", custom, "merge.refresh-original.write-entry", 1, false},
    {"refresh with the previous backup aside", custom, "merge.refresh-original.move-into-place", 1,
     false},
    {"refresh removing the previous backup", custom, "merge.refresh-original.remove-previous", 1,
     false},
    {"merge copying the custom frames", custom, "merge.copy-custom-frames", 1, false},
    {"merge writing the manifest", custom, "merge.write-manifest", 1, false},
    {"adoption after the replacement note", custom, "adoption.wrote-replacement-note", 1, false},
    {"adoption after the exchange", custom, "adoption.exchanged", 1, true},
    {"adoption after naming the backup", custom, "adoption.named-backup", 1, true},
    {"adopted before the link is saved", custom, "update.adopted", 1, true},
    {"journal putting the frames back", journaled, "rollback.restore-action", 1, false},
    {"journal putting the video back", journaled, "rollback.restore-video", 1, false},
    {"journal rewriting the manifest", journaled, "rollback.write-manifest.temp-written", 1, false},
    {"journal retiring", journaled, "rollback.retire-journal", 1, false},
    {"merge after the journal settled", journaled, "merge.copy-custom-frames", 1, false},
    {"adoption after the journal settled", journaled, "adoption.exchanged", 1, true},
};

// Every row becomes a test of its own named after its label, so labels must differ from one
// another.
INSTANTIATE_TEST_SUITE_P(Points, PetLinkUpdateCrash, ::testing::ValuesIn(crashRows),
                         testing::RowNamedBy<&CrashRow::label>());

} // namespace
} // namespace velvo
