/*
 * Checks how a staged pet directory enters the library: which installed pet it replaces, and that
 * the swap on disk leaves a whole pet. The first tests call adoptionTarget on records in memory.
 * The fixture then runs adoptStagedPetDirectory on a real temporary tree, with validator, scan,
 * active pet and mutation gate supplied through PetAdoptionServices. Its rename and afterStep
 * hooks let later tests fail a chosen rename or end a forked child after a chosen step, and then
 * inspect the disk or scan it as the next launch would.
 */
#include "library/pet_adoption.h"

#include "library/library_scan.h"
#include "library/pet_adoption_backup.h"
#include "library/pet_directory_validation.h"
#include "library/pet_pack_import_error.h"
#include "platform/files.h"
#include "platform/log.h"
#include "support/pet_spec.h"

#include <chrono>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using velvo::testing::hasEveryFrame;
using velvo::testing::manifestName;
using velvo::testing::PetSpec;
using velvo::testing::writePet;

// A healthy record whose path need not exist, as the target choice is tested on records alone. The
// id is copied rather than moved because baseURL still reads it afterwards.
PetRecord pet(std::string id, std::string name, std::optional<std::string> characterID = {}) {
    return PetRecord{.id = id,
                     .baseURL = "/pets/" + id,
                     .name = std::move(name),
                     .characterID = std::move(characterID),
                     .libraryWarning = {},
                     .isDegraded = false,
                     .canActivate = true};
}

// Reduces the chosen record to its id; nullopt means that the pack is installed as a new pet. The
// staged directory is always ".link-1", and the defaults stand for a pack named "Mochi" with no
// active pet.
std::optional<std::string> targetID(const std::vector<PetRecord>& library,
                                    std::optional<std::string> preferred,
                                    std::optional<std::string> characterID,
                                    std::string stagedName = "Mochi",
                                    std::optional<std::string> active = {}) {
    auto target = adoptionTarget(library, ".link-1", preferred, stagedName, characterID, active);
    return target ? std::optional(target->id) : std::nullopt;
}

TEST(PetAdoptionTargetTest, PreferredIdAloneDecides) {
    const std::vector<PetRecord> library{pet("a", "Alpha", "cat-1"), pet("b", "Mochi")};
    // Pet "a" has the matching character id, but a preferred id overrules that.
    EXPECT_EQ(targetID(library, "b", "cat-1"), "b");
    // Naming no installed pet makes a new pet, even with a pet of the same character id.
    EXPECT_EQ(targetID(library, "gone", "cat-1"), std::nullopt);
}

TEST(PetAdoptionTargetTest, WithoutCharacterIDEveryPackIsNew) {
    const std::vector<PetRecord> library{pet("a", "Mochi")};
    // The installed pet has the same name as the pack, yet the name is not consulted when the pack
    // brings no character id.
    EXPECT_EQ(targetID(library, std::nullopt, std::nullopt), std::nullopt);
}

TEST(PetAdoptionTargetTest, FirstPetOfTheCharacterIDInLibraryOrderIsReplaced) {
    // The padded id of "z" matches once trimmed. "z" wins over "a" by position, not by id, and
    // over "m", which matches only by name.
    const std::vector<PetRecord> library{pet("z", "Alpha", " cat-1 "), pet("a", "Beta", "cat-1"),
                                         pet("m", "Mochi")};
    EXPECT_EQ(targetID(library, std::nullopt, "cat-1"), "z");
}

TEST(PetAdoptionTargetTest, LegacyNameRule) {
    // Case aside the names match; a pet with a character id never matches by name.
    EXPECT_EQ(
        targetID({pet("a", "mochi", "cat-1"), pet("b", "MOCHI", "  ")}, std::nullopt, "cat-9"),
        "b");
    EXPECT_EQ(targetID({pet("a", "mochi", "cat-1")}, std::nullopt, "cat-9"), std::nullopt);

    const std::vector<PetRecord> twins{pet("a", "Mochi"), pet("b", "mochi")};
    // With two candidates only the active pet can settle the choice. An active pet outside the
    // pair does not help, as the call below shows.
    EXPECT_EQ(targetID(twins, std::nullopt, "cat-9", "Mochi", "b"), "b");
    // Capturing starts after the call that resolves the tie, so the one expected line belongs to
    // the call below.
    platform::LogCapture log;
    EXPECT_EQ(targetID(twins, std::nullopt, "cat-9", "Mochi", "other"), std::nullopt);
    EXPECT_THAT(log.systemLines(),
                ElementsAre("Velvo: 2 legacy pets share the name \"Mochi\" and none is active; "
                            "installing as a new pet instead of updating"));
}

TEST(PetAdoptionTargetTest, ThePetOfTheStagedDirectoryIsNeverACandidate) {
    const std::vector<PetRecord> library{pet(".link-1", "Mochi", "cat-1")};
    // Even a preferred id must not select it, as the pack would then replace itself.
    EXPECT_EQ(targetID(library, ".link-1", "cat-1"), std::nullopt);
    EXPECT_EQ(targetID(library, std::nullopt, "cat-1"), std::nullopt);
}

class PetAdoptionTest : public ::testing::Test {
protected:
    PetAdoptionTest() : root_("velvo-adoption-test-") {
        pets = root_.path() / "Velvo" / "pets";
        fs::create_directories(pets);
    }

    // The cache lives as long as the test, so a later scan reuses the records of pets whose stamps
    // have not moved.
    std::vector<PetRecord> scan() {
        return availablePets(cacheLock, cache, PetLibraryScanServices::standard(pets));
    }

    // The result points into the fixture, through this, the gate and the lock, so it must not
    // outlive the test. Each call returns a separate copy in which a test can swap single
    // services.
    PetAdoptionServices services() {
        PetAdoptionServices made;
        made.petsDirectory = pets;
        made.validate = [](const fs::path& directory) {
            return validatePetDirectory(directory, PetDirectoryValidationMode::strict);
        };
        made.availablePets = [this] { return scan(); };
        // Read at the time of the call, so a test may change activePetID after the services were
        // made.
        made.activePetID = [this] { return activePetID; };
        made.gate = &gate;
        // The same mutex that scan() hands to availablePets, so scan and adoption share one lock.
        made.libraryLock = &cacheLock;
        return made;
    }

    // The leading dot of the default name keeps the directory out of the library. Staging inside
    // the pets directory keeps it on the same file system, which a rename needs. The name can be
    // used again after an adoption, because the directory has been moved away by then.
    fs::path stage(const PetSpec& spec, const std::string& name = ".link-5f0e") {
        return writePet(pets / name, spec);
    }

    // Every entry of the pets directory.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(pets)) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator gives no fixed order, and the tests compare with fixed lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    platform::PrivateTemporaryDirectory root_;
    fs::path pets;
    std::mutex cacheLock;
    std::optional<PetLibraryCache> cache;
    std::optional<std::string> activePetID;
    // The limit on waiting for a busy pet. It is short so that the test of a refusal ends quickly.
    PetMutationGate gate{200ms};
};

TEST_F(PetAdoptionTest, NewPetFromAHiddenStagingDirectoryGetsAFreshID) {
    const fs::path staged = stage({.name = " Mochi ", .characterID = " cat-1 "});
    const PetRecord adopted = adoptStagedPetDirectory(staged, std::nullopt, services());
    // A hidden name cannot serve as an id, so a new one is generated in the form of a lowercase
    // UUID.
    EXPECT_TRUE(
        std::regex_match(adopted.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-"
                                                "[0-9a-f]{12}")));
    EXPECT_EQ(adopted, (PetRecord{.id = adopted.id,
                                  .baseURL = pets / adopted.id,
                                  .name = "Mochi",
                                  .characterID = "cat-1",
                                  .libraryWarning = std::nullopt,
                                  .isDegraded = false,
                                  .canActivate = true}));
    EXPECT_FALSE(fs::exists(staged));
    // Only the pet is left: an install that replaces nothing leaves neither staging directory nor
    // note.
    EXPECT_THAT(entries(), ElementsAre(adopted.id));
    ASSERT_EQ(scan().size(), 1u);
}

TEST_F(PetAdoptionTest, VisibleStagedDirectoryStaysInPlace) {
    const fs::path staged = stage({.name = "  ", .characterID = "cat-1"}, "mochi");
    const PetRecord adopted = adoptStagedPetDirectory(staged, std::nullopt, services());
    // A visible directory is already where a pet belongs, so its name becomes the id and nothing
    // is moved.
    EXPECT_EQ(adopted.id, "mochi");
    EXPECT_EQ(adopted.baseURL, staged);
    EXPECT_EQ(adopted.name, "未命名宠物");
    EXPECT_TRUE(hasEveryFrame(staged));
}

TEST_F(PetAdoptionTest, ReplacementKeepsTheTargetsIDAndLocation) {
    // Three idle frames are numbered 0000 to 0002. The new pack has no 0002.png, so that file's
    // absence later proves that the directory was exchanged and not merged.
    writePet(pets / "mochi", {.name = "Old Mochi", .characterID = "cat-1", .idleFrames = 3});
    // Extra content of the old pet, which has to disappear with it.
    writePet(pets / "mochi" / "custom-videos" / "walk", {});
    // The replaced pet's record said otherwise; the result does not carry it over.
    writePet(pets / "tofu", {.name = "Tofu", .characterID = "cat-2"});
    const fs::path staged = stage({.name = "New Mochi", .characterID = "cat-1"});

    const PetRecord adopted = adoptStagedPetDirectory(staged, std::nullopt, services());
    EXPECT_EQ(adopted, (PetRecord{.id = "mochi",
                                  .baseURL = pets / "mochi",
                                  .name = "New Mochi",
                                  .characterID = "cat-1",
                                  .libraryWarning = std::nullopt,
                                  .isDegraded = false,
                                  .canActivate = true}));
    EXPECT_EQ(manifestName(pets / "mochi"), "New Mochi");
    EXPECT_TRUE(hasEveryFrame(pets / "mochi"));
    EXPECT_FALSE(fs::exists(pets / "mochi" / "custom-videos"));
    EXPECT_FALSE(fs::exists(pets / "mochi" / "idle" / "0002.png"));
    // Staging, backup and note are all gone.
    EXPECT_THAT(entries(), ElementsAre("mochi", "tofu"));
    EXPECT_FALSE(gate.isPetLinkUpdating("mochi"));
}

TEST_F(PetAdoptionTest, ReplacesByPreferredIDByCharacterIDAndByLegacyName) {
    writePet(pets / "by-id", {.name = "Kiwi", .characterID = "cat-1"});
    writePet(pets / "by-character", {.name = "Alpha", .characterID = "cat-1"});
    writePet(pets / "legacy", {.name = "MOCHI"});

    // By character id alone "by-character" would be chosen, since Alpha sorts before Kiwi. The
    // preferred id has to override that.
    adoptStagedPetDirectory(stage({.name = "Kiwi 2", .characterID = "cat-1"}), "by-id", services());
    EXPECT_EQ(manifestName(pets / "by-id"), "Kiwi 2");

    // Alpha comes first by name among the two pets of cat-1.
    adoptStagedPetDirectory(stage({.name = "Alpha 2", .characterID = "cat-1"}), std::nullopt,
                            services());
    EXPECT_EQ(manifestName(pets / "by-character"), "Alpha 2");

    // No installed pet has cat-7, so the choice falls to the name rule, which ignores case and
    // finds "MOCHI". The unchanged set of entries below shows that nothing was added.
    adoptStagedPetDirectory(stage({.name = "mochi", .characterID = "cat-7"}), std::nullopt,
                            services());
    EXPECT_EQ(manifestName(pets / "legacy"), "mochi");
    EXPECT_THAT(entries(), ElementsAre("by-character", "by-id", "legacy"));
}

TEST_F(PetAdoptionTest, AmbiguousLegacyNamesReplaceTheCurrentPetOrInstallANewOne) {
    writePet(pets / "first", {.name = "Mochi"});
    writePet(pets / "second", {.name = "mochi"});

    activePetID = "second";
    adoptStagedPetDirectory(stage({.name = "Mochi", .characterID = "cat-1"}), std::nullopt,
                            services());
    // The capital M comes from the new pack; the old manifest of this pet said "mochi".
    EXPECT_EQ(manifestName(pets / "second"), "Mochi");
    EXPECT_EQ(manifestName(pets / "first"), "Mochi");

    // "second" now has a character id; give it back a legacy manifest to keep two twins.
    writePet(pets / "second", {.name = "mochi"});
    fs::remove(pets / "second" / "idle" / "0001.png");
    // Makes the stamp differ, so that the next scan reads the legacy manifest whatever it
    // remembered. A record still carrying cat-1 would match the pack by character id and hide the
    // tie.
    velvo::testing::shiftModificationTime(pets / "second", 3);
    activePetID.reset();
    platform::LogCapture log;
    const PetRecord adopted = adoptStagedPetDirectory(
        stage({.name = "Mochi", .characterID = "cat-1"}), std::nullopt, services());
    EXPECT_NE(adopted.id, "first");
    EXPECT_NE(adopted.id, "second");
    EXPECT_TRUE(log.contains("2 legacy pets share the name \"Mochi\" and none is active"));
    // The two twins and the newly installed pet.
    EXPECT_EQ(entries().size(), 3u);
}

TEST_F(PetAdoptionTest, FailuresLeaveTheLibraryAsItWas) {
    writePet(pets / "mochi", {.name = "Old Mochi", .characterID = "cat-1"});
    // No idle frames make the pack invalid, while its character id still points at the installed
    // pet, so a late check would already have harmed that pet.
    const fs::path staged = stage({.name = "New Mochi", .characterID = "cat-1", .idleFrames = 0});
    try {
        adoptStagedPetDirectory(staged, std::nullopt, services());
        FAIL() << "an invalid pack was adopted";
    } catch (const PetPackImportError& error) {
        EXPECT_EQ(error.kind(), PetPackImportError::Case::missingIdle);
    }
    EXPECT_EQ(manifestName(pets / "mochi"), "Old Mochi");
    // The staged directory is left in place after a refusal.
    EXPECT_TRUE(fs::exists(staged));

    // The pack is still invalid, yet the error is libraryUnavailable: the missing directory is
    // reported ahead of the pack's own faults.
    PetAdoptionServices noLibrary = services();
    noLibrary.petsDirectory.reset();
    try {
        adoptStagedPetDirectory(staged, std::nullopt, noLibrary);
        FAIL() << "adopted without a pets directory";
    } catch (const PetPackImportError& error) {
        EXPECT_EQ(error.kind(), PetPackImportError::Case::libraryUnavailable);
    }
}

// Renames as the system does them, with chosen ones failing.
struct RenameScript {
    // Any other value is returned as the error code of the exchange, and the disk is not touched.
    int exchangeResult = 0;    // 0: really exchange
    int failNoReplaceCall = 0; // the n-th no-replace rename (from 1) fails, 0: none
    int failure = EIO;
    // Advanced by the scripted function, so a script has to be fresh for each run.
    int noReplaceCalls = 0;
};

// Holds the script by reference: it must outlive the function, and its counter advances as renames
// are made.
PetAdoptionRenameFunction scripted(RenameScript& script) {
    return [&script](const fs::path& from, const fs::path& to, PetAdoptionRename mode) {
        if (mode == PetAdoptionRename::exchange) {
            return script.exchangeResult != 0 ? script.exchangeResult
                                              : systemAdoptionRename(from, to, mode);
        }
        // Counting starts at 1, so a failNoReplaceCall of 0 never matches. The comparison holds
        // for one call only: when call 2 is made to fail, a later rename that brings the old pet
        // back succeeds.
        if (++script.noReplaceCalls == script.failNoReplaceCall) {
            return script.failure;
        }
        return systemAdoptionRename(from, to, mode);
    };
}

struct RenameFailureCase {
    const char* label;
    RenameScript script;
};

// Makes failure output show the label instead of raw bytes.
void PrintTo(const RenameFailureCase& c, std::ostream* os) {
    *os << c.label;
}

class PetAdoptionRenameFailureTest : public PetAdoptionTest,
                                     public ::testing::WithParamInterface<RenameFailureCase> {};

TEST_P(PetAdoptionRenameFailureTest, RollsBackToTheOldPet) {
    writePet(pets / "mochi", {.name = "Old Mochi", .characterID = "cat-1", .idleFrames = 3});
    const fs::path staged = stage({.name = "New Mochi", .characterID = "cat-1"});
    // Copied because running it changes the counter, while the parameter is const.
    RenameScript script = GetParam().script;
    PetAdoptionServices failing = services();
    failing.rename = scripted(script);

    EXPECT_THROW(adoptStagedPetDirectory(staged, std::nullopt, failing), fs::filesystem_error);
    EXPECT_EQ(manifestName(pets / "mochi"), "Old Mochi");
    // This frame exists only in the old pet, so the whole directory is back and not just its
    // manifest.
    EXPECT_TRUE(fs::exists(pets / "mochi" / "idle" / "0002.png"));
    EXPECT_EQ(manifestName(staged), "New Mochi");
    // Neither a backup nor its note may remain after the rollback, and the staged pack is still
    // there under its own name.
    EXPECT_THAT(entries(), ElementsAre(".link-5f0e", "mochi"));
    EXPECT_FALSE(gate.isPetLinkUpdating("mochi"));
}

// EIO from the exchange is a real failure and ends the adoption. EINVAL says that the file system
// cannot exchange, so two plain renames follow: call 1 moves the old pet aside, call 2 puts the
// staged one in its place. Each case must end with the same directory contents.
INSTANTIATE_TEST_SUITE_P(
    Steps, PetAdoptionRenameFailureTest,
    ::testing::Values(
        RenameFailureCase{"ExchangeFails", {.exchangeResult = EIO}},
        // Without exchange: moving the old pet aside fails...
        RenameFailureCase{"MovingAsideFails", {.exchangeResult = EINVAL, .failNoReplaceCall = 1}},
        // ...or putting the new one in its place fails and the old one goes back.
        RenameFailureCase{"SecondRenameFails", {.exchangeResult = EINVAL, .failNoReplaceCall = 2}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PetAdoptionTest, ReplacesWithTwoRenamesWhereTheFileSystemCannotExchange) {
    writePet(pets / "mochi", {.name = "Old Mochi", .characterID = "cat-1"});
    RenameScript script{.exchangeResult = EINVAL};
    PetAdoptionServices noExchange = services();
    noExchange.rename = scripted(script);
    adoptStagedPetDirectory(stage({.name = "New Mochi", .characterID = "cat-1"}), std::nullopt,
                            noExchange);
    EXPECT_EQ(manifestName(pets / "mochi"), "New Mochi");
    EXPECT_THAT(entries(), ElementsAre("mochi"));
}

TEST_F(PetAdoptionTest, FirstInstallWaitsForACustomActionOnThePetItWouldReplace) {
    writePet(pets / "mochi", {.name = "Old Mochi", .characterID = "cat-1"});
    const fs::path staged = stage({.name = "New Mochi", .characterID = "cat-1"});

    // The transaction outlasts the gate's wait: refused, nothing changed.
    ASSERT_TRUE(gate.beginCustomTransaction("mochi"));
    EXPECT_THROW(adoptStagedPetDirectory(staged, std::nullopt, services()), PetAdoptionBusyError);
    EXPECT_EQ(manifestName(pets / "mochi"), "Old Mochi");
    EXPECT_TRUE(fs::exists(staged));

    // The transaction ends during the wait: the pet is replaced after it, and released.
    PetMutationGate patientGate(30s);
    ASSERT_TRUE(patientGate.beginCustomTransaction("mochi"));
    PetAdoptionServices patient = services();
    patient.gate = &patientGate;
    auto adoption = std::async(
        std::launch::async, [&] { return adoptStagedPetDirectory(staged, std::nullopt, patient); });
    // Still pending after 100 ms: the adoption is waiting, and the next check shows that it has
    // not touched the pet meanwhile.
    EXPECT_EQ(adoption.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(manifestName(pets / "mochi"), "Old Mochi");
    patientGate.endCustomTransaction("mochi");
    // get() also rethrows whatever the adoption threw on its thread.
    EXPECT_EQ(adoption.get().id, "mochi");
    EXPECT_EQ(manifestName(pets / "mochi"), "New Mochi");
    EXPECT_FALSE(patientGate.isPetLinkUpdating("mochi"));
    // A new transaction can only begin once the adoption has given the pet back.
    EXPECT_TRUE(patientGate.beginCustomTransaction("mochi"));
}

TEST_F(PetAdoptionTest, AnUpdateThatHoldsThePetIsNotMadeToWaitForItself) {
    writePet(pets / "mochi", {.name = "Old Mochi", .characterID = "cat-1"});
    // With such a long limit, an adoption waiting for its own caller's claim would show as a stall
    // of half a minute.
    PetMutationGate slowGate(30s);
    ASSERT_TRUE(slowGate.beginPetLinkUpdate("mochi", 300));
    PetAdoptionServices update = services();
    update.gate = &slowGate;
    // The preferred id names the pet already claimed, so the adoption works under that claim.
    adoptStagedPetDirectory(stage({.name = "New Mochi", .characterID = "cat-1"}), "mochi", update);
    EXPECT_EQ(manifestName(pets / "mochi"), "New Mochi");
    // The caller's claim is the caller's to release.
    EXPECT_TRUE(slowGate.isPetLinkUpdating("mochi"));
}

// The process is killed right after a step: afterwards the pet is whole, old or new, and the next
// scan leaves no backup behind.
struct KillCase {
    const char* label;
    // False makes the exchange report EINVAL, which leads the adoption through the two renames
    // instead.
    bool exchange;
    PetAdoptionStep step;
    // Name of the pet expected under "mochi" after the next scan.
    const char* survivor;
};

void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.label;
}

class PetAdoptionKillTest : public PetAdoptionTest,
                            public ::testing::WithParamInterface<KillCase> {};

TEST_P(PetAdoptionKillTest, LeavesTheOldOrTheNewPetWhole) {
    const KillCase& c = GetParam();
    // Three frames against two in the new pack, so idle/0002.png tells the old pet from the new
    // one independently of the manifest.
    writePet(pets / "mochi", {.name = "Old Mochi", .characterID = "cat-1", .idleFrames = 3});
    const fs::path staged = stage({.name = "New Mochi", .characterID = "cat-1", .idleFrames = 2});
    // Scanning beforehand leaves an index that describes the old pet. The later scan must not
    // trust it once the directory has been replaced.
    scan();

    RenameScript script{.exchangeResult = c.exchange ? 0 : EINVAL};
    PetAdoptionServices dying = services();
    dying.rename = scripted(script);
    const PetAdoptionStep killAt = c.step;
    dying.afterStep = [killAt](PetAdoptionStep step) {
        if (step == killAt) {
            // Ends the process without running destructors or exit handlers. The child is a copy
            // of the test and shares its temporary tree, so an orderly exit could clean up what
            // the parent is about to inspect.
            _exit(0);
        }
    };

    // The child works on its own copy of memory, so only its changes on disk reach the parent.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        try {
            adoptStagedPetDirectory(staged, std::nullopt, dying);
        } catch (...) {
            // Distinct codes tell the parent what went wrong: 2 for an exception, 3 below for a
            // step that was never reached. Only 0 means that the process ended at the intended
            // point.
            _exit(2);
        }
        _exit(3); // the step never came
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // The next launch's scan.
    cache.reset();
    const auto pets = scan();
    ASSERT_EQ(pets.size(), 1u);
    EXPECT_EQ(pets[0].id, "mochi");
    EXPECT_EQ(pets[0].name, c.survivor);
    EXPECT_EQ(manifestName(this->pets / "mochi"), c.survivor);
    EXPECT_TRUE(hasEveryFrame(this->pets / "mochi"));
    EXPECT_EQ(fs::exists(this->pets / "mochi" / "idle" / "0002.png"),
              std::string(c.survivor) == "Old Mochi");
    // Only backups and their notes are ruled out. A staged directory may remain, as it does when
    // the child ends before moving it.
    for (const std::string& name : entries()) {
        EXPECT_FALSE(name.starts_with(".update-")) << name;
    }
}

// After the note alone nothing has moved, so the old pet stays. Once the exchange is done, the new
// pet is in place and the rest is cleanup. With two renames there is a moment when "mochi" does
// not exist; the scan then follows the note and moves the backup home, so the old pet survives.
// After the second rename the pet named in the note is present again, so the backup is obsolete
// and the scan deletes it.
INSTANTIATE_TEST_SUITE_P(
    Steps, PetAdoptionKillTest,
    ::testing::Values(
        KillCase{"ExchangeAfterNote", true, PetAdoptionStep::wroteReplacementNote, "Old Mochi"},
        KillCase{"ExchangeAfterExchange", true, PetAdoptionStep::exchanged, "New Mochi"},
        KillCase{"ExchangeAfterNamingTheBackup", true, PetAdoptionStep::namedBackup, "New Mochi"},
        KillCase{"ExchangeAtTheEnd", true, PetAdoptionStep::removedBackup, "New Mochi"},
        KillCase{"RenamesAfterNote", false, PetAdoptionStep::wroteReplacementNote, "Old Mochi"},
        KillCase{"RenamesAfterMovingTheOldPetAside", false, PetAdoptionStep::movedTargetAside,
                 "Old Mochi"},
        KillCase{"RenamesAfterMovingTheNewPetIn", false, PetAdoptionStep::movedStagedIntoPlace,
                 "New Mochi"},
        KillCase{"RenamesAtTheEnd", false, PetAdoptionStep::removedBackup, "New Mochi"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace velvo
