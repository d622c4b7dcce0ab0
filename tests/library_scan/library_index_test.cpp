/*
 * Checks the library index, the JSON file that keeps scan verdicts between runs. The first tests
 * encode and decode in memory: a round trip, the layout of the entries, and a table of single
 * damages that must each reject the index as a whole. The file tests then persist and restore
 * through a temporary folder, where write failures stay silent and anything but a regular file is
 * ignored. A rejected or unreadable index is nullopt, not an exception or a partial cache.
 */
#include "library/library_index.h"

#include "platform/files.h"
#include "support/pet_spec.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The in-memory tests use this only to build and compare paths, so it need not exist.
const fs::path petsDirectory = "/library/Velvo/pets";

// Three kinds of verdict: a usable pet with a warning, a degraded pet that cannot be activated,
// and a folder that holds no pet. The -1 stamps check that negative values survive as well.
PetLibraryCache sampleCache() {
    PetLibraryCache cache;
    cache.entriesByID["tofu"] = {
        {"tofu", 787000000.123456789, 787000001.5, 512},
        PetRecord{.id = "tofu",
                  .baseURL = petsDirectory / "tofu",
                  .name = "Tofu",
                  .characterID = "cat-1",
                  .libraryWarning = "⚠️ 1 个自定义动作事务未能恢复。",
                  .isDegraded = false,
                  .canActivate = true}};
    cache.entriesByID["Mochi"] = {{"Mochi", -1, -1, -1},
                                  PetRecord{.id = "Mochi",
                                            .baseURL = petsDirectory / "Mochi",
                                            .name = "Mochi",
                                            .characterID = std::nullopt,
                                            .libraryWarning = std::nullopt,
                                            .isDegraded = true,
                                            .canActivate = false}};
    // 0.1 + 0.2 is 0.30000000000000004 as a double, so an encoder that rounds to a few digits
    // would give back 0.3 and fail the exact comparison.
    cache.entriesByID["empty"] = {{"empty", 0.1 + 0.2, -1, -1}, std::nullopt};
    return cache;
}

TEST(LibraryIndexTest, RoundTripKeepsEveryVerdictAndExactStamps) {
    const PetLibraryCache cache = sampleCache();
    const std::string bytes = encodePetLibraryIndex(cache);
    auto decoded = decodePetLibraryIndex(bytes, petsDirectory);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, cache);
    // Restored stamps compare equal to fresh ones bit for bit.
    EXPECT_EQ(decoded->entriesByID.at("empty").stamp.directoryModifiedAt, 0.1 + 0.2);
}

// Entries are sorted by id in byte order, so "Mochi" comes before "empty" and "tofu".
TEST(LibraryIndexTest, WritesCompactSortedEntriesWithoutAbsentMembers) {
    const std::string bytes = encodePetLibraryIndex(sampleCache());
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
    const json root = json::parse(bytes);
    EXPECT_EQ(root["version"], 1);
    ASSERT_EQ(root["entries"].size(), 3u);
    // Plain order: capitals first.
    EXPECT_EQ(root["entries"][0]["stamp"]["id"], "Mochi");
    EXPECT_EQ(root["entries"][1]["stamp"]["id"], "empty");
    EXPECT_EQ(root["entries"][2]["stamp"]["id"], "tofu");

    // An absent name is what marks an entry as not a pet. The two flags are still written as
    // false, because decoding rejects an entry that lacks either of them.
    const json& notAPet = root["entries"][1];
    EXPECT_FALSE(notAPet.contains("name"));
    EXPECT_FALSE(notAPet.contains("characterID"));
    EXPECT_FALSE(notAPet.contains("libraryWarning"));
    EXPECT_EQ(notAPet["isDegraded"], false);
    EXPECT_EQ(notAPet["canActivate"], false);

    const json& degraded = root["entries"][0];
    EXPECT_EQ(degraded["name"], "Mochi");
    EXPECT_FALSE(degraded.contains("characterID"));
    EXPECT_EQ(degraded["isDegraded"], true);
    EXPECT_EQ(degraded["stamp"]["manifestSize"], -1);
    // The size has to be written as -1 and not as -1.0.
    EXPECT_TRUE(degraded["stamp"]["manifestSize"].is_number_integer());
}

// One valid entry; each case below damages one thing.
json validRoot() {
    return json::parse(R"({"version":1,"entries":[{"stamp":{"id":"mochi",
        "directoryModifiedAt":787000000.25,"manifestModifiedAt":-1,"manifestSize":42},
        "name":"Mochi","isDegraded":false,"canActivate":true}]})");
}

// A label and one edit that makes a valid index invalid. The edit is a plain function pointer, so
// the lambdas in the table cannot capture anything.
struct Rejection {
    const char* label;
    void (*damage)(json&);
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw bytes
// of the struct.
void PrintTo(const Rejection& c, std::ostream* os) {
    *os << c.label;
}

class LibraryIndexRejectionTest : public ::testing::TestWithParam<Rejection> {};

TEST_P(LibraryIndexRejectionTest, RejectsTheWholeIndex) {
    json root = validRoot();
    // Proves first that the index is accepted undamaged; otherwise a rejection below could have
    // another cause.
    ASSERT_TRUE(decodePetLibraryIndex(root.dump(), petsDirectory));
    GetParam().damage(root);
    EXPECT_EQ(decodePetLibraryIndex(root.dump(), petsDirectory), std::nullopt);
}

// Returns a reference into the root, so edits made through it change the document itself.
json& entry(json& root) {
    return root["entries"][0];
}
json& stamp(json& root) {
    return root["entries"][0]["stamp"];
}

// The labels become test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, LibraryIndexRejectionTest,
    ::testing::Values(
        Rejection{"VersionTwo", [](json& r) { r["version"] = 2; }},
        Rejection{"VersionMissing", [](json& r) { r.erase("version"); }},
        Rejection{"VersionText", [](json& r) { r["version"] = "1"; }},
        Rejection{"VersionFraction", [](json& r) { r["version"] = 1.5; }},
        Rejection{"EntriesMissing", [](json& r) { r.erase("entries"); }},
        Rejection{"EntriesNotArray", [](json& r) { r["entries"] = json::object(); }},
        Rejection{"EntryNotObject", [](json& r) { r["entries"].push_back(7); }},
        Rejection{"RootNotObject", [](json& r) { r = json::array({r}); }},
        Rejection{"StampMissing", [](json& r) { entry(r).erase("stamp"); }},
        Rejection{"StampNotObject", [](json& r) { entry(r)["stamp"] = "mochi"; }},
        Rejection{"IdMissing", [](json& r) { stamp(r).erase("id"); }},
        Rejection{"IdNumber", [](json& r) { stamp(r)["id"] = 7; }},
        Rejection{"IdNull", [](json& r) { stamp(r)["id"] = nullptr; }},
        Rejection{"DirectoryTimeMissing", [](json& r) { stamp(r).erase("directoryModifiedAt"); }},
        Rejection{"DirectoryTimeText", [](json& r) { stamp(r)["directoryModifiedAt"] = "now"; }},
        Rejection{"ManifestTimeNull", [](json& r) { stamp(r)["manifestModifiedAt"] = nullptr; }},
        Rejection{"ManifestSizeMissing", [](json& r) { stamp(r).erase("manifestSize"); }},
        Rejection{"ManifestSizeFraction", [](json& r) { stamp(r)["manifestSize"] = 12.5; }},
        Rejection{"ManifestSizeOutOfRange", [](json& r) { stamp(r)["manifestSize"] = 1e30; }},
        Rejection{"ManifestSizeBoolean", [](json& r) { stamp(r)["manifestSize"] = true; }},
        Rejection{"NameNumber", [](json& r) { entry(r)["name"] = 3; }},
        Rejection{"CharacterIDObject", [](json& r) { entry(r)["characterID"] = json::object(); }},
        Rejection{"WarningArray", [](json& r) { entry(r)["libraryWarning"] = json::array(); }},
        Rejection{"IsDegradedMissing", [](json& r) { entry(r).erase("isDegraded"); }},
        Rejection{"IsDegradedNumber", [](json& r) { entry(r)["isDegraded"] = 0; }},
        Rejection{"CanActivateMissing", [](json& r) { entry(r).erase("canActivate"); }},
        Rejection{"CanActivateText", [](json& r) { entry(r)["canActivate"] = "true"; }},
        Rejection{"LaterEntryBroken",
                  [](json& r) {
                      // The first entry stays valid and only its copy is broken. One bad entry
                      // discards the whole index, not just itself.
                      json broken = entry(r);
                      broken.erase("canActivate");
                      r["entries"].push_back(broken);
                  }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LibraryIndexTest, RejectsBytesThatAreNotJSON) {
    const std::string valid = validRoot().dump();
    // The dump sorts its keys, so "version":1 comes last and dropping three characters cuts off
    // ":1}". "null" is valid JSON but not an object.
    for (const std::string& bytes :
         {std::string(), std::string("{"), valid.substr(0, valid.size() - 3),
          std::string("\xef\xbb\xbf") + "nonsense", std::string("null")}) {
        EXPECT_EQ(decodePetLibraryIndex(bytes, petsDirectory), std::nullopt) << bytes;
    }
}

// The tolerant side of the rules: unknown members are ignored, null counts as absent for an
// optional member, and a whole number written as 42.0 is a valid size, while 12.5 is rejected
// above.
TEST(LibraryIndexTest, AcceptsWhatTheRulesAllow) {
    json root = validRoot();
    entry(root)["somethingNew"] = {1, 2};
    entry(root)["characterID"] = nullptr;
    entry(root)["canActivate"] = false;
    stamp(root)["manifestSize"] = 42.0;
    // Still has the id "mochi" but loses its name, so it decodes as "not a pet" and competes with
    // the first entry.
    json second = entry(root);
    second.erase("name");
    root["entries"].push_back(second);
    json third = entry(root);
    third["stamp"]["id"] = "kiwi";
    third["name"] = "  Kiwi  ";
    root["entries"].push_back(third);

    auto decoded = decodePetLibraryIndex(root.dump(), petsDirectory);
    ASSERT_TRUE(decoded);
    // Three entries but two ids, since both "mochi" entries share one slot.
    ASSERT_EQ(decoded->entriesByID.size(), 2u);
    // The later entry of the same id wins: mochi is not a pet.
    EXPECT_EQ(decoded->entriesByID.at("mochi").pet, std::nullopt);
    EXPECT_EQ(decoded->entriesByID.at("mochi").stamp.manifestSize, 42);
    // Stored values are taken as they are: no trimming, a pet that cannot be activated.
    const auto& kiwi = decoded->entriesByID.at("kiwi").pet;
    ASSERT_TRUE(kiwi);
    EXPECT_EQ(kiwi->name, "  Kiwi  ");
    // The index stores no path. It is rebuilt from the pets folder and the id.
    EXPECT_EQ(kiwi->baseURL, petsDirectory / "kiwi");
    EXPECT_FALSE(kiwi->canActivate);
    EXPECT_EQ(kiwi->characterID, std::nullopt);
}

// Gives each test an index file beside the pets folder, the same layout the application uses.
class LibraryIndexFileTest : public ::testing::Test {
protected:
    LibraryIndexFileTest() : root_("velvo-index-test-") {
        pets = root_.path() / "Velvo" / "pets";
        fs::create_directories(pets);
        indexFile = root_.path() / "Velvo" / "library-index-v1.json";
    }
    platform::PrivateTemporaryDirectory root_;
    fs::path pets;
    fs::path indexFile;
};

TEST_F(LibraryIndexFileTest, PersistsAndRestores) {
    PetLibraryCache cache;
    cache.entriesByID["mochi"] = {{"mochi", 1, 2, 3},
                                  PetRecord{.id = "mochi",
                                            .baseURL = pets / "mochi",
                                            .name = "Mochi",
                                            .characterID = {},
                                            .libraryWarning = {},
                                            .isDegraded = false,
                                            .canActivate = true}};
    persistPetLibraryCache(cache, indexFile);
    EXPECT_EQ(restoredPetLibraryCache(pets, indexFile), cache);
    // Without a pets folder or an index path there is nothing to restore, and neither case is an
    // error.
    EXPECT_EQ(restoredPetLibraryCache(std::nullopt, indexFile), std::nullopt);
    EXPECT_EQ(restoredPetLibraryCache(pets, std::nullopt), std::nullopt);
    // No temporary file is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(indexFile.parent_path())) {
        ++files;
    }
    // The pets folder and the index file. A third item would be a leftover from writing.
    EXPECT_EQ(files, 2);
}

TEST_F(LibraryIndexFileTest, WriteFailuresAreSwallowedAndLeaveTheOldFile) {
    PetLibraryCache cache;
    cache.entriesByID["mochi"] = {{"mochi", 1, 2, 3}, std::nullopt};
    // The parent folder is missing. The call must neither throw nor create it.
    persistPetLibraryCache(cache, root_.path() / "missing-folder" / "library-index-v1.json");
    persistPetLibraryCache(cache, std::nullopt);
    EXPECT_FALSE(fs::exists(root_.path() / "missing-folder"));

    persistPetLibraryCache(cache, indexFile);
    // Without write permission on the folder no file can be created or renamed in it, so the next
    // persist has to fail.
    fs::permissions(indexFile.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    // Differs from the stored cache by one entry, so a write that got through would show up in the
    // comparison.
    PetLibraryCache other = cache;
    other.entriesByID["tofu"] = {{"tofu", 1, 2, 3}, std::nullopt};
    persistPetLibraryCache(other, indexFile);
    // Write access comes back before the check, so a failed expectation cannot leave a folder that
    // resists clean-up.
    fs::permissions(indexFile.parent_path(), fs::perms::owner_all);
    // Root is not bound by permission bits, so for root the second write can succeed and the check
    // would not hold.
    if (geteuid() != 0) {
        EXPECT_EQ(restoredPetLibraryCache(pets, indexFile), cache);
    }
}

TEST_F(LibraryIndexFileTest, IgnoresWhatIsNotARegularFile) {
    PetLibraryCache cache;
    cache.entriesByID["mochi"] = {{"mochi", 1, 2, 3}, std::nullopt};
    const fs::path elsewhere = root_.path() / "elsewhere.json";
    // The link's target is a valid index, so only the link itself can be the reason for nullopt.
    persistPetLibraryCache(cache, elsewhere);
    fs::create_symlink(elsewhere, indexFile);
    EXPECT_EQ(restoredPetLibraryCache(pets, indexFile), std::nullopt);
    fs::remove(indexFile);
    // A FIFO with no writer blocks an ordinary open for reading. The restore has to return nullopt
    // here and not hang.
    ASSERT_EQ(mkfifo(indexFile.c_str(), 0600), 0);
    EXPECT_EQ(restoredPetLibraryCache(pets, indexFile), std::nullopt);
    fs::remove(indexFile);
    fs::create_directory(indexFile);
    EXPECT_EQ(restoredPetLibraryCache(pets, indexFile), std::nullopt);
}

} // namespace
} // namespace velvo
