/*
 * Runs availablePets on real directories in a private temporary tree and checks both the list it
 * returns and the work it did to get there. The fixture wraps the standard services so that
 * validations and recoveries are logged by directory name; scan() empties those logs first, so
 * they describe one scan. Remembered results live in two layers, the in-memory cache and the index
 * file, and relaunch() drops the first to expose the second. A parameterised matrix injects
 * recovery failures to pin down the name, flags and warning of a damaged pet. The last tests lay
 * out leftovers of interrupted replacements before scanning.
 */
#include "library/library_scan.h"

#include "library/library_index.h"
#include "library/pet_adoption_backup.h"
#include "platform/files.h"
#include "support/pet_spec.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using velvo::testing::PetSpec;
using velvo::testing::writeBytes;
using velvo::testing::writePet;
using velvo::testing::writePng;

// Keeps the order of the scan, so an ElementsAre on the result checks sorting as well as content.
std::vector<std::string> ids(const std::vector<PetRecord>& pets) {
    std::vector<std::string> result;
    for (const PetRecord& pet : pets) {
        result.push_back(pet.id);
    }
    return result;
}

std::vector<std::string> names(const std::vector<PetRecord>& pets) {
    std::vector<std::string> result;
    for (const PetRecord& pet : pets) {
        result.push_back(pet.name);
    }
    return result;
}

class LibraryScanTest : public ::testing::Test {
protected:
    LibraryScanTest() : root_("velvo-scan-test-") {
        // The index lies beside the pets directory, not in it: it is never an entry to scan, and
        // it stays put when a test renames the whole pets directory.
        pets = root_.path() / "Velvo" / "pets";
        fs::create_directories(pets);
        indexFile = root_.path() / "Velvo" / "library-index-v1.json";
    }

    // The real quick validator and catalogue helpers, with counters and an injected recovery.
    PetLibraryScanServices services() {
        PetLibraryScanServices made = PetLibraryScanServices::standard(pets);
        // Tests delete, damage and compare indexFile directly, so it must be the very path the
        // standard services use; otherwise they would watch a file the scan never touches.
        EXPECT_EQ(made.indexFile, indexFile);
        // The standard validator is copied out before the member is overwritten. The wrapper calls
        // this copy; calling made.validate from inside itself would recurse.
        auto validate = made.validate;
        made.validate = [this, validate](const fs::path& directory) {
            validated.push_back(directory.filename().string());
            return validate(directory);
        };
        // Touches nothing on disk. A directory without an entry in recoveryFailures recovers
        // cleanly, which an empty list expresses.
        made.recoverInterruptedCustomTransactions = [this](const fs::path& directory) {
            recovered.push_back(directory.filename().string());
            auto found = recoveryFailures.find(directory.filename().string());
            return found == recoveryFailures.end() ? std::vector<std::string>{} : found->second;
        };
        // Encodes its arguments in the text, so a test can read back what the scan passed: two
        // failures on a valid pet give "kept:2:journal damaged". It reads failures.front(), so it
        // may only be called with at least one failure.
        made.customTransactionWarning = [](const std::vector<std::string>& failures,
                                           bool degraded) {
            return std::string(degraded ? "damaged:" : "kept:") + std::to_string(failures.size()) +
                   ":" + failures.front();
        };
        made.clearPreviewCaches = [this] { ++previewCacheClears; };
        return made;
    }

    // Clears the two logs but neither recoveryFailures nor previewCacheClears, which hold for the
    // whole test. Assertions on validated or recovered must therefore follow the scan they are
    // about.
    std::vector<PetRecord> scan() {
        validated.clear();
        recovered.clear();
        return availablePets(cacheLock, cache, services());
    }

    // A new process: the in-memory cache is gone, the index on disk stays.
    void relaunch() { cache.reset(); }

    // Equal results from two calls are taken to mean that the index was not written in between. A
    // missing file gives -1, so a test that relies on equality should first make sure the file
    // exists.
    std::int64_t indexIdentity() const {
        struct stat status {};
        if (stat(indexFile.c_str(), &status) != 0) {
            return -1;
        }
        // A write replaces the file by a rename, so the inode changes.
        return static_cast<std::int64_t>(status.st_ino) ^
               velvo::testing::modificationTime(indexFile);
    }

    platform::PrivateTemporaryDirectory root_;
    fs::path pets;
    fs::path indexFile;
    // Passed to availablePets together with the cache it belongs to.
    std::mutex cacheLock;
    // Empty before the first scan and after relaunch(); the scan then has only the index file to
    // start from.
    std::optional<PetLibraryCache> cache;
    // Directory names in call order, so the tests also see the order in which the scan visits
    // directories.
    std::vector<std::string> validated;
    std::vector<std::string> recovered;
    // Keyed by directory name, which is also the pet's id. The value is the list of failures the
    // injected recovery reports.
    std::map<std::string, std::vector<std::string>> recoveryFailures;
    int previewCacheClears = 0;
};

TEST_F(LibraryScanTest, BuildsRecordsSortedByNameAndSkipsWhatIsNotAPet) {
    // Padding is stripped from both name and character id: the expected values below are "Tofu"
    // and "cat-1".
    writePet(pets / "b-dir", {.name = "  Tofu \n", .characterID = " cat-1 "});
    // A character id of blanks alone counts as none and comes out as nullopt.
    writePet(pets / "a-dir", {.name = "mochi", .characterID = "  "});
    writePet(pets / "c-dir", {.name = " \n "});
    // Names with a leading dot are staging and backup directories. They hold complete pets here,
    // so only their names can keep them out of the list.
    writePet(pets / ".link-1234", {.name = "Staged"});
    writePet(pets / ".update-5678", {.name = "Backup"});
    writeBytes(pets / "notes.txt", "not a pet");
    fs::create_directories(pets / "empty-dir");
    // The link leads to a valid pet; following it would list the same pet twice.
    fs::create_directory_symlink(pets / "a-dir", pets / "link-to-a");

    // This local hides the fixture's path of the same name, hence this->pets further down.
    auto pets = scan();
    // Sorting ignores case: by byte value "Tofu" would come before "mochi". The blank name of
    // c-dir is replaced by the placeholder, which takes its place in the order like any other
    // name.
    EXPECT_THAT(names(pets), ElementsAre("mochi", "Tofu", "未命名宠物"));
    ASSERT_EQ(pets.size(), 3u);
    EXPECT_EQ(pets[0].id, "a-dir");
    EXPECT_EQ(pets[0].baseURL, this->pets / "a-dir");
    EXPECT_EQ(pets[0].characterID, std::nullopt);
    EXPECT_EQ(pets[1].characterID, "cat-1");
    for (const PetRecord& pet : pets) {
        EXPECT_TRUE(pet.canActivate);
        EXPECT_FALSE(pet.isDegraded);
        EXPECT_EQ(pet.libraryWarning, std::nullopt);
    }
    // Only the listed directories, in scan order; the empty one is remembered as no pet.
    EXPECT_THAT(validated, ElementsAre("a-dir", "b-dir", "c-dir", "empty-dir"));
    EXPECT_THAT(recovered, ElementsAre("a-dir", "b-dir", "c-dir", "empty-dir"));
    ASSERT_TRUE(cache);
    // Three pets and the empty directory. The file, the link and the dotted directories leave no
    // entry.
    EXPECT_EQ(cache->entriesByID.size(), 4u);
    EXPECT_EQ(cache->entriesByID.at("empty-dir").pet, std::nullopt);
}

TEST_F(LibraryScanTest, UnchangedRescanValidatesNothingAndWritesNothing) {
    writePet(pets / "mochi");
    writePet(pets / "tofu", {.name = "Tofu"});
    fs::create_directories(pets / "not-a-pet");
    const auto first = scan();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(previewCacheClears, 1);
    const auto written = indexIdentity();
    // Without this, two missing files would compare equal and the checks for an untouched index
    // would prove nothing.
    ASSERT_NE(written, -1);

    for (bool forceRefresh : {false, true}) {
        (void)forceRefresh; // the flag does not change what the scan does
        // The scan has to run before the logs are checked, because scan() is what empties and
        // refills them.
        EXPECT_EQ(scan(), first);
        EXPECT_TRUE(validated.empty());
        EXPECT_TRUE(recovered.empty());
    }
    EXPECT_EQ(indexIdentity(), written);
    EXPECT_EQ(previewCacheClears, 1);

    // After a relaunch the index stands in for the cache: still nothing validated or written.
    relaunch();
    EXPECT_EQ(scan(), first);
    EXPECT_TRUE(validated.empty());
    EXPECT_EQ(indexIdentity(), written);
}

TEST_F(LibraryScanTest, RemovedIndexGivesTheSameList) {
    writePet(pets / "mochi");
    writePet(pets / "tofu", {.name = "Tofu", .characterID = "cat-2"});
    fs::create_directories(pets / "not-a-pet");
    const auto first = scan();

    // Both layers must go. With the cache still in memory the unchanged stamps would be enough,
    // and nothing would be validated.
    fs::remove(indexFile);
    relaunch();
    EXPECT_EQ(scan(), first);
    // The directory that is not a pet is validated again too: its negative verdict was lost with
    // the index.
    EXPECT_THAT(validated, ElementsAre("mochi", "not-a-pet", "tofu"));
    EXPECT_TRUE(fs::exists(indexFile));

    // The second relaunch shows that the index just written is complete, since this scan can only
    // answer from it.
    relaunch();
    EXPECT_EQ(scan(), first);
    EXPECT_TRUE(validated.empty());
}

TEST_F(LibraryScanTest, ChangedStampRevalidatesOnlyThatPet) {
    writePet(pets / "mochi");
    writePet(pets / "tofu", {.name = "Tofu"});
    writePet(pets / "kiwi", {.name = "Kiwi"});
    scan();
    const auto written = indexIdentity();

    // The manifest rewritten (its size moves).
    writeBytes(pets / "tofu" / "manifest.json",
               velvo::testing::manifestFor({.name = "Tofu the Second"}).dump());
    EXPECT_THAT(names(scan()), ElementsAre("Kiwi", "Mochi", "Tofu the Second"));
    EXPECT_THAT(validated, ElementsAre("tofu"));
    EXPECT_THAT(recovered, ElementsAre("tofu"));
    EXPECT_NE(indexIdentity(), written);

    // An entry added to the directory itself (its own time moves).
    writeBytes(pets / "kiwi" / "notes.txt", "hello");
    // The explicit shift makes the directory's time differ from the remembered one even if the
    // write above fell into the same clock tick.
    velvo::testing::shiftModificationTime(pets / "kiwi", 5);
    scan();
    EXPECT_THAT(validated, ElementsAre("kiwi"));

    // A frame overwritten deep inside is not noticed: the stamp did not move.
    writePng(pets / "mochi" / "idle" / "0000.png", 3, 3);
    scan();
    EXPECT_TRUE(validated.empty());
}

TEST_F(LibraryScanTest, NotAPetIsRememberedUntilItsStampMoves) {
    fs::create_directories(pets / "later");
    EXPECT_TRUE(scan().empty());
    EXPECT_THAT(validated, ElementsAre("later"));
    EXPECT_TRUE(scan().empty());
    EXPECT_TRUE(validated.empty());

    // Filling the directory adds a manifest and new entries, so the remembered "no pet" no longer
    // matches and the directory gets another look.
    writePet(pets / "later", {.name = "Later"});
    EXPECT_THAT(names(scan()), ElementsAre("Later"));
    EXPECT_THAT(validated, ElementsAre("later"));
}

TEST_F(LibraryScanTest, RenamedDirectoryDropsTheOldIdAndValidatesTheNewOne) {
    writePet(pets / "old-name");
    scan();
    // The contents are the same, but entries are keyed by directory name, so the pet counts as
    // unknown under its new one. The relaunch below shows that the index has followed the change.
    fs::rename(pets / "old-name", pets / "new-name");
    const auto renamed = scan();
    EXPECT_THAT(ids(renamed), ElementsAre("new-name"));
    EXPECT_THAT(validated, ElementsAre("new-name"));
    relaunch();
    EXPECT_THAT(ids(scan()), ElementsAre("new-name"));
    EXPECT_TRUE(validated.empty());
}

TEST_F(LibraryScanTest, MissingPetsDirectoryYieldsNothingAndLeavesTheIndex) {
    writePet(pets / "mochi");
    scan();
    const auto written = indexIdentity();
    // A missing directory must not be read as the removal of every pet, or the whole library would
    // have to be validated again once it returns. Moving it away and back leaves the pet's own
    // stamp as it was.
    fs::rename(pets, pets.parent_path() / "moved-away");
    EXPECT_TRUE(scan().empty());
    EXPECT_EQ(indexIdentity(), written);
    // The cache was left as it was: the pet comes back without being validated.
    fs::rename(pets.parent_path() / "moved-away", pets);
    EXPECT_EQ(scan().size(), 1u);
    EXPECT_TRUE(validated.empty());
}

TEST_F(LibraryScanTest, EmptyLibraryWritesNoIndexUnlessOneHadEntries) {
    EXPECT_TRUE(scan().empty());
    EXPECT_FALSE(fs::exists(indexFile));

    writePet(pets / "mochi");
    scan();
    fs::remove_all(pets / "mochi");
    // The former entries are now known from the index alone. The scan has to notice that they are
    // gone and write an index without entries.
    relaunch();
    EXPECT_TRUE(scan().empty());
    auto restored = restoredPetLibraryCache(pets, indexFile);
    // An empty but readable index restores as a cache without entries, which is different from no
    // cache at all.
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->entriesByID.empty());
}

TEST_F(LibraryScanTest, DamagedOrTruncatedIndexIsIgnoredAndRewritten) {
    writePet(pets / "mochi");
    writePet(pets / "tofu", {.name = "Tofu"});
    const auto first = scan();
    // Dereferenced without a check, so the scan above must already have written the index. The
    // read is capped at 1 MiB (1 << 20 bytes).
    std::string bytes = *platform::readRegularFile(indexFile, 1 << 20);

    // The length 10 is passed explicitly because the second text starts with a NUL byte, at which
    // a plain C string would end: two raw bytes plus the eight characters of " garbage".
    for (const std::string& damaged :
         {bytes.substr(0, bytes.size() / 2), std::string("\x00\xff garbage", 10), std::string()}) {
        writeBytes(indexFile, damaged);
        relaunch();
        EXPECT_EQ(scan(), first);
        EXPECT_THAT(validated, ElementsAre("mochi", "tofu"));
        auto rewritten = restoredPetLibraryCache(pets, indexFile);
        ASSERT_TRUE(rewritten);
        EXPECT_EQ(rewritten->entriesByID.size(), 2u);
    }
}

TEST_F(LibraryScanTest, SchemaOfAnotherMajorVersionIsListedWithAWarning) {
    writePet(pets / "future", {.name = "Future", .schemaVersion = "desktop-pet/1.0"});
    auto pets = scan();
    ASSERT_EQ(pets.size(), 1u);
    // An unsupported schema only adds a warning. The pet stays valid and can still be made
    // current.
    EXPECT_TRUE(pets[0].canActivate);
    ASSERT_TRUE(pets[0].libraryWarning);
    EXPECT_EQ(*pets[0].libraryWarning, "⚠️ 宠物包格式版本 desktop-pet/1.0 "
                                       "不受支持，可能显示不正常，请升级Velvo。");
}

// The journal-failure matrix: what a directory holds, whether its recovery failed, and the
// record the scan makes of it.
struct DegradedCase {
    const char* label;
    bool recoveryFails;
    // Declares the enum and the field in one go. The first two values make a valid pet; the other
    // three fail validation, and only invalidButNamed still yields a name.
    enum class Manifest { valid, validFutureSchema, invalidButNamed, corrupt, missing } manifest;
    bool journalManifest; // a journal holds a decodable manifest-before.json named "Tofu"
    bool picture;         // a pet.png that decodes
    // When false, the test stops after checking for an empty list, and the fields below are not
    // looked at.
    bool listed;
    const char* name;
    bool isDegraded;
    bool canActivate;
    // An empty text stands for no warning, as the test compares it with value_or("").
    const char* warning;
};

// Found by GoogleTest through argument-dependent lookup, so a failure shows the label instead of
// the raw bytes of the struct.
void PrintTo(const DegradedCase& c, std::ostream* os) {
    *os << c.label;
}

class DegradedMatrixTest : public LibraryScanTest,
                           public ::testing::WithParamInterface<DegradedCase> {};

TEST_P(DegradedMatrixTest, ListsWhatTheUserStillHas) {
    const DegradedCase& c = GetParam();
    const fs::path directory = pets / "pet";
    // Created up front because the missing-manifest case may write nothing at all, and the
    // directory must still be there to be scanned.
    fs::create_directories(directory);
    using Manifest = DegradedCase::Manifest;
    switch (c.manifest) {
    case Manifest::valid:
        writePet(directory, {.name = "Mochi", .characterID = "cat-1"});
        break;
    case Manifest::validFutureSchema:
        writePet(directory, {.name = "Mochi", .schemaVersion = "desktop-pet/1.0"});
        break;
    case Manifest::invalidButNamed:
        // Readable JSON with a padded name but no animations: not a valid pet, yet it supplies the
        // name "Mochi" once trimmed.
        writeBytes(directory / "manifest.json", R"({"name":" Mochi ","animations":{}})");
        break;
    case Manifest::corrupt:
        // Cut off in the middle of a value, so no name can be read from it and the next source has
        // to provide one.
        writeBytes(directory / "manifest.json", "{\"name\": ");
        break;
    case Manifest::missing:
        break;
    }
    if (c.journalManifest) {
        writeBytes(directory / ".custom-transaction-0F6C2D34-6C0B-4C55-9D6E-8B1A4C7E2F10" /
                       "manifest-before.json",
                   R"({"name":"Tofu"})");
    }
    if (c.picture) {
        writePng(directory / "pet.png", 4, 4);
    }
    if (c.recoveryFails) {
        // Two failures, so that the count in the warning is seen to cover the whole list while the
        // text quotes only the first.
        recoveryFailures["pet"] = {"journal damaged", "second"};
    }

    auto pets = scan();
    if (!c.listed) {
        EXPECT_TRUE(pets.empty());
        return;
    }
    ASSERT_EQ(pets.size(), 1u);
    const PetRecord& pet = pets[0];
    EXPECT_EQ(pet.id, "pet");
    EXPECT_EQ(pet.name, c.name);
    EXPECT_EQ(pet.isDegraded, c.isDegraded);
    EXPECT_EQ(pet.canActivate, c.canActivate);
    if (c.isDegraded) {
        EXPECT_EQ(pet.characterID, std::nullopt);
    }
    EXPECT_EQ(pet.libraryWarning.value_or(""), c.warning);

    // The verdict is remembered like any other, through the index too.
    relaunch();
    // Whole records are compared, so name, flags and warning text must all survive the trip
    // through the index.
    EXPECT_EQ(scan(), pets);
    EXPECT_TRUE(validated.empty());
}

constexpr const char* futureWarning = "⚠️ 宠物包格式版本 desktop-pet/1.0 "
                                      "不受支持，可能显示不正常，请升级Velvo。";
using M = DegradedCase::Manifest;

// The rows fix the order in which a damaged pet gets its name: its own manifest, then the
// journal's manifest, then a fixed repair name if there is a picture. With neither name nor
// picture it is not listed. A degraded pet can be activated only with a picture. All this needs a
// failed recovery; without one, an invalid directory stays unlisted even when it has both. For a
// valid pet, the recovery warning and the schema warning are joined by one space, in that order.
// Labels become test names, so they hold letters only.
INSTANTIATE_TEST_SUITE_P(
    Cases, DegradedMatrixTest,
    ::testing::Values(
        DegradedCase{"ValidPetCarriesTheRecoveryWarning", true, M::valid, false, false, true,
                     "Mochi", false, true, "kept:2:journal damaged"},
        DegradedCase{"RecoveryWarningComesBeforeTheSchemaWarning", true, M::validFutureSchema,
                     false, false, true, "Mochi", false, true,
                     "kept:2:journal damaged ⚠️ 宠物包格式版本 desktop-pet/1.0 "
                     "不受支持，可能显示不正常，请升级Velvo。"},
        DegradedCase{"ValidPetWithoutFailuresHasOnlyTheSchemaWarning", false, M::validFutureSchema,
                     false, false, true, "Mochi", false, true, futureWarning},
        DegradedCase{"OwnManifestNamesADegradedPetWithoutPicture", true, M::invalidButNamed, false,
                     false, true, "Mochi", true, false, "damaged:2:journal damaged"},
        DegradedCase{"JournalManifestNamesADegradedPetWithPicture", true, M::corrupt, true, true,
                     true, "Tofu", true, true, "damaged:2:journal damaged"},
        DegradedCase{"JournalManifestNamesADegradedPetWithoutPicture", true, M::missing, true,
                     false, true, "Tofu", true, false, "damaged:2:journal damaged"},
        DegradedCase{"PictureAloneGivesTheRepairName", true, M::corrupt, false, true, true,
                     "需要修复的桌宠", true, true, "damaged:2:journal damaged"},
        DegradedCase{"NeitherNameNorPictureIsNotListed", true, M::corrupt, false, false, false, "",
                     false, false, ""},
        DegradedCase{"InvalidWithoutFailuresIsNeverListed", false, M::invalidButNamed, true, true,
                     false, "", false, false, ""},
        DegradedCase{"MissingManifestWithoutFailuresIsNeverListed", false, M::missing, false, true,
                     false, "", false, false, ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(LibraryScanTest, UnloadablePictureLeavesADegradedPetThatCannotBeActivated) {
    const fs::path directory = pets / "pet";
    writeBytes(directory / "manifest.json", R"({"name":"Mochi"})");
    // The file exists under the right name but does not decode, so a mere existence check would
    // give the wrong answer here.
    writeBytes(directory / "pet.png", "not a picture");
    recoveryFailures["pet"] = {"journal damaged"};
    auto pets = scan();
    ASSERT_EQ(pets.size(), 1u);
    EXPECT_TRUE(pets[0].isDegraded);
    EXPECT_FALSE(pets[0].canActivate);
}

// A degraded pet shows its picture alone; one the pet window would not show (too large to be
// decoded, or reached through a link) leaves it unable to be made current.
TEST_F(LibraryScanTest, DegradedPetNeedsAPictureThePetWindowShows) {
    struct Case {
        // Doubles as directory name, and so as pet id and as key into recoveryFailures.
        const char* label;
        std::function<void(const fs::path& directory)> picture;
        bool canActivate;
    };
    // The limit applies to each side and includes 1024: 1024 by 1024, over a million pixels, is
    // accepted, while 1025 by 1 is refused although it has only 1025. The link case points to a
    // picture that would pass by itself, so the link alone makes the difference.
    const std::vector<Case> cases{
        {"1024 pixels per side", [](const fs::path& d) { writePng(d / "pet.png", 1024, 1024); },
         true},
        {"1025 pixels wide", [](const fs::path& d) { writePng(d / "pet.png", 1025, 1); }, false},
        {"through a link",
         [](const fs::path& d) {
             writePng(d / "real.png", 4, 4);
             fs::create_symlink("real.png", d / "pet.png");
         },
         false},
    };
    for (const Case& c : cases) {
        const fs::path directory = pets / c.label;
        writeBytes(directory / "manifest.json", R"({"name":"Mochi"})");
        c.picture(directory);
        recoveryFailures[c.label] = {"journal damaged"};
    }
    // Collected by id because all the pets are called "Mochi", so their position in the list says
    // nothing about which case they belong to.
    std::map<std::string, bool> activatable;
    for (const PetRecord& pet : scan()) {
        EXPECT_TRUE(pet.isDegraded) << pet.id;
        activatable[pet.id] = pet.canActivate;
    }
    for (const Case& c : cases) {
        // Must come before the lookup: operator[] would insert false for a missing pet, and the
        // cases that expect false would pass.
        ASSERT_TRUE(activatable.contains(c.label)) << c.label;
        EXPECT_EQ(activatable[c.label], c.canActivate) << c.label;
    }
}

TEST_F(LibraryScanTest, DirectoryChangedByItsRecoveryIsValidatedOnceMore) {
    writePet(pets / "mochi");
    const fs::path journal = pets / "mochi" / ".custom-transaction-1";
    fs::create_directories(journal);
    PetLibraryScanServices withRecovery = services();
    // Replaces the fixture's recording recovery, so it has to log the call itself.
    withRecovery.recoverInterruptedCustomTransactions = [&](const fs::path& directory) {
        recovered.push_back(directory.filename().string());
        if (fs::exists(directory / ".custom-transaction-1")) {
            fs::remove_all(directory / ".custom-transaction-1");
            // Guarantees a changed directory time, whatever the clock did while the journal was
            // removed.
            velvo::testing::shiftModificationTime(directory, 7);
        }
        return std::vector<std::string>{};
    };
    // Called directly because scan() builds fresh services and would lose this recovery. For the
    // same reason the log is cleared by hand between the calls.
    availablePets(cacheLock, cache, withRecovery);
    EXPECT_THAT(recovered, ElementsAre("mochi"));
    recovered.clear();
    availablePets(cacheLock, cache, withRecovery);
    // The first scan's recovery moved the directory's time, so the second scan does not accept
    // what was remembered. Nothing changes during the second, and the third is quiet.
    EXPECT_THAT(recovered, ElementsAre("mochi"));
    recovered.clear();
    availablePets(cacheLock, cache, withRecovery);
    EXPECT_TRUE(recovered.empty());
}

TEST_F(LibraryScanTest, RestoresTheBackupOfAReplacementCutShortBeforeThePetWasBack) {
    writePet(pets / "mochi", {.name = "Old Mochi"});
    const fs::path backup = pets / ".update-0b0c7d7e-1f55-4c8e-9a3a-7f2b6d8e9c01";
    // The note is written before the pet is moved aside, so at no moment is there a backup that
    // nothing explains. With "mochi" gone and the note naming it, the scan can move the backup
    // home.
    writeReplacementNote(backup, "mochi");
    fs::rename(pets / "mochi", backup);

    auto pets = scan();
    EXPECT_THAT(names(pets), ElementsAre("Old Mochi"));
    EXPECT_TRUE(velvo::testing::hasEveryFrame(this->pets / "mochi"));
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_FALSE(fs::exists(replacementNotePath(backup)));
}

TEST_F(LibraryScanTest, ClearsObsoleteBackupsAndStrayNotesButKeepsUnexplainedBackups) {
    writePet(pets / "mochi", {.name = "New Mochi"});
    // The note names a pet that is present, so the replacement got through and the backup is no
    // longer needed.
    const fs::path obsolete = pets / ".update-11111111-1f55-4c8e-9a3a-7f2b6d8e9c01";
    writePet(obsolete, {.name = "Old Mochi"});
    writeReplacementNote(obsolete, "mochi");
    // A note whose backup directory does not exist, as left by a run that stopped before moving
    // anything.
    const fs::path strayNote = pets / ".update-22222222-1f55-4c8e-9a3a-7f2b6d8e9c01";
    writeReplacementNote(strayNote, "mochi");
    // Without a note nobody can tell which pet this was. It is neither deleted nor listed, and its
    // frames stay complete.
    const fs::path unexplained = pets / ".update-33333333-1f55-4c8e-9a3a-7f2b6d8e9c01";
    writePet(unexplained, {.name = "Who knows"});

    EXPECT_THAT(names(scan()), ElementsAre("New Mochi"));
    EXPECT_FALSE(fs::exists(obsolete));
    EXPECT_FALSE(fs::exists(replacementNotePath(obsolete)));
    EXPECT_FALSE(fs::exists(replacementNotePath(strayNote)));
    EXPECT_TRUE(velvo::testing::hasEveryFrame(unexplained));
}

} // namespace
} // namespace velvo
