/*
 * Damages a half-finished pet replacement in one way per case and checks that recovery refuses it
 * with an exact message and moves nothing. buildHalfSwappedPet lays out the interrupted state, a
 * TamperCase then alters it, and a tree snapshot taken after that is compared with the tree after
 * each recovery pass. The order matters: a snapshot taken before the tampering would blame
 * recovery for the test's own edits. The remaining tests cover the undamaged rollback, a pass with
 * nothing to report, a folder that cannot be opened, the warning texts and the JSON form of the
 * transaction record.
 */
#include "journal/journal_fixture.h"
#include "platform/log.h"
#include <gtest/gtest.h>

namespace velvo {
namespace {

using namespace velvo::testing;
using json = nlohmann::json;

// Relative to the pet folder. Recovery repeats this name in its log line and in its open errors,
// so expected texts are built from it.
const std::string journal = ".custom-transaction-0A1B2C3D-0000-4000-8000-00000000ABCD";
// The same text as PetPackImportError::unsafeContents. Every refused path or backup below shares
// it, so the case name is what tells failures apart.
const std::string unsafeText = "宠物包包含不安全的文件路径，已拒绝导入。";

// The arguments are json values, not strings, so a case can put a number, null or text where
// another type belongs. customVideosFolderExisted is left out on purpose of the shape: decoding
// accepts a record without it, as the TransactionRecord test shows.
std::string record(const json& actionPath, const json& videoPath, const json& hadVideo) {
    return json{{"actionRelativePath", actionPath},
                {"videoRelativePath", videoPath},
                {"hadVideo", hadVideo}}
        .dump();
}

// A pet caught half-way through replacing "wave": the old frames and video sit in the journal,
// the new ones are in place, no commit marker.
void buildHalfSwappedPet(const PetFixture& pet) {
    std::string newManifest = buildSwapPet(pet, {"", true, true, false});
    std::filesystem::create_directories(pet / journal);
    // A copy, not a move: the pet keeps its manifest.json while the journal holds the one to go
    // back to.
    std::filesystem::copy_file(pet / "manifest.json", pet / (journal + "/manifest-before.json"));
    // The old folders have to leave before the new ones arrive, because renaming a directory onto
    // a non-empty one fails.
    std::filesystem::rename(pet / "sprites/wave", pet / (journal + "/action-backup"));
    std::filesystem::rename(pet / "custom-videos/wave", pet / (journal + "/video-backup"));
    std::filesystem::rename(pet / (workFolder + "/frames"), pet / "sprites/wave");
    std::filesystem::rename(pet / (workFolder + "/video"), pet / "custom-videos/wave");
    // hadVideo is true to agree with the video-backup folder made above. The cases keep this
    // agreement except where the record itself is what they damage.
    pet.writeFile(journal + "/transaction.json",
                  record("sprites/wave", "custom-videos/wave", true));
}

// One way to damage the journal, with the failure text recovery must give for it.
struct TamperCase {
    std::string name;
    // Runs on a finished half swap and before the snapshot, so it may change the tree freely.
    std::function<void(const PetFixture&)> tamper;
    // Compared in full. An empty string means that the wording is not fixed here and only has to
    // be non-empty.
    std::string description;
};

// The cases go from an unreadable or mistyped record, through paths that must not be touched, to
// damaged backups and manifests. Each starts from a fresh half swap, so a case needs to damage
// just one thing.
std::vector<TamperCase> tamperCases() {
    // Replaces the whole record with the given text. The text is captured by copy because the
    // returned function runs long after this call has ended.
    auto withRecord = [](std::string text) {
        return
            [text](const PetFixture& pet) { pet.writeFile(journal + "/transaction.json", text); };
    };
    // Open errors inside the pet name the file relative to the pet folder, so no temporary
    // directory shows up in the expected text.
    const std::string path = journal + "/transaction.json";
    // Paths are judged after "." and ".." are resolved: "sprites/../manifest.json" comes down to
    // "manifest.json", and "custom-videos/../sprites/idle" leaves custom-videos. The NUL cases
    // pass an explicit length, since a plain literal would end at the NUL: "pet.png" is 7
    // characters, and the NUL and "x" make 9. dump() writes the NUL as an escape, so it survives
    // the trip through the file.
    return {
        {"transaction.json missing",
         [](const PetFixture& pet) {
             std::filesystem::remove(pet / (journal + "/transaction.json"));
         },
         "open " + path + ": No such file or directory"},
        {"hadVideo missing",
         withRecord(
             R"({"actionRelativePath":"sprites/wave","videoRelativePath":"custom-videos/wave"})"),
         "transaction.json has no \"hadVideo\""},
        {"hadVideo a string", withRecord(record("sprites/wave", "custom-videos/wave", "yes")),
         "transaction.json: \"hadVideo\" is not a boolean"},
        {"action path a number", withRecord(record(5, "custom-videos/wave", true)),
         "transaction.json: \"actionRelativePath\" is not a string"},
        {"video path null", withRecord(record("sprites/wave", nullptr, true)),
         "transaction.json: \"videoRelativePath\" is not a string"},
        {"not JSON", withRecord("{\"actionRelativePath\":"), "transaction.json is not valid JSON"},
        {"an array", withRecord("[]"), "transaction.json is not a JSON object"},
        {"transaction.json is a link",
         [](const PetFixture& pet) {
             // The record keeps its valid content and only becomes reachable through a link, so
             // the link alone is the reason for refusal. The expected text is the system's ELOOP
             // message, which open also gives when told not to follow a final link.
             std::filesystem::rename(pet / (journal + "/transaction.json"),
                                     pet.outside() / "t.json");
             pet.symlink(journal + "/transaction.json", pet.outside() / "t.json");
         },
         "open " + path + ": Too many levels of symbolic links"},
        {"action path escapes", withRecord(record("../elsewhere/wave", "custom-videos/wave", true)),
         unsafeText},
        {"action path absolute", withRecord(record("/tmp/wave", "custom-videos/wave", true)),
         unsafeText},
        {"action path is the manifest",
         withRecord(record("manifest.json", "custom-videos/wave", true)), unsafeText},
        {"action path is the picture", withRecord(record("pet.png", "custom-videos/wave", true)),
         unsafeText},
        // The system cuts a path at a NUL byte: what was checked would not be what is touched.
        {"action path is the picture and a NUL byte",
         withRecord(record(std::string("pet.png\0x", 9), "custom-videos/wave", true)), unsafeText},
        {"video path with a NUL byte",
         withRecord(record("sprites/wave", std::string("custom-videos/wave\0x", 20), true)),
         unsafeText},
        {"action path is custom-videos",
         withRecord(record("custom-videos", "custom-videos/wave", true)), unsafeText},
        {"action path inside custom-videos",
         withRecord(record("custom-videos/x", "custom-videos/wave", true)), unsafeText},
        {"action path inside a journal",
         withRecord(record(".custom-transaction-X/a", "custom-videos/wave", true)), unsafeText},
        {"action path reaches a journal after standardising",
         withRecord(record("sprites/../.custom-preparing-X", "custom-videos/wave", true)),
         unsafeText},
        {"action path reaches the manifest after standardising",
         withRecord(record("sprites/../manifest.json", "custom-videos/wave", true)), unsafeText},
        {"video path is custom-videos/ only",
         withRecord(record("sprites/wave", "custom-videos/", true)), unsafeText},
        {"video path outside custom-videos",
         withRecord(record("sprites/wave", "videos/wave", true)), unsafeText},
        {"video path climbs out of custom-videos",
         withRecord(record("sprites/wave", "custom-videos/../sprites/idle", true)), unsafeText},
        {"video path inside a journal",
         withRecord(record("sprites/wave", ".custom-rescued-X/custom-videos/wave", true)),
         unsafeText},
        {"action path runs through a linked folder",
         [](const PetFixture& pet) {
             // "linked/wave" looks harmless as text: it is relative and has no "..". Only a look
             // at the file system shows that its parent leads out of the pet folder.
             std::filesystem::create_directories(pet.outside() / "victim");
             pet.symlink("linked", pet.outside() / "victim");
             pet.writeFile(journal + "/transaction.json",
                           record("linked/wave", "custom-videos/wave", true));
         },
         unsafeText},
        {"action backup is a link",
         [](const PetFixture& pet) {
             // The backup's content is intact, but restoring from it would move a link into the
             // pet in place of a real folder.
             std::filesystem::rename(pet / (journal + "/action-backup"), pet.outside() / "backup");
             pet.symlink(journal + "/action-backup", pet.outside() / "backup");
         },
         unsafeText},
        {"action backup is a file",
         [](const PetFixture& pet) {
             // The folder must go first, since a file cannot be written where a directory stands.
             std::filesystem::remove_all(pet / (journal + "/action-backup"));
             pet.writeFile(journal + "/action-backup", "x");
         },
         unsafeText},
        {"video backup is a link while the action backup is fine",
         [](const PetFixture& pet) {
             // The action backup could be restored here. Recovery that put it back before looking
             // at the video backup would change the tree and fail the snapshot check, so both have
             // to be checked before the first move.
             std::filesystem::rename(pet / (journal + "/video-backup"), pet.outside() / "video");
             pet.symlink(journal + "/video-backup", pet.outside() / "video");
         },
         unsafeText},
        {"manifest copy missing",
         [](const PetFixture& pet) {
             // Both backups are still good, so this shows that the manifest copy is also required
             // before anything is moved back.
             std::filesystem::remove(pet / (journal + "/manifest-before.json"));
         },
         "open " + journal + "/manifest-before.json: No such file or directory"},
        {"manifest copy undecodable",
         [](const PetFixture& pet) {
             // This is well-formed JSON with a number where the animations belong, so parsing
             // succeeds and decoding has to be what fails.
             pet.writeFile(journal + "/manifest-before.json", R"({"animations": 3})");
         },
         ""}, // the decoder's own text, checked to be non-empty
        {"committed, but the pet no longer validates",
         [](const PetFixture& pet) {
             // With the marker present the new content should stand, but the manifest written next
             // has only "walk" and no idle animation. The journal must then survive, because it
             // still holds the old content.
             pet.writeFile(journal + "/committed", "committed");
             pet.writeManifest(
                 {{"schema_version", "desktop-pet/0.1"},
                  {"animations",
                   {{"walk", {{"fps", 1}, {"loop", true}, {"frames", {"pet.png"}}}}}}});
         },
         "宠物包缺少可用的 idle 待机动画。"},
    };
}

// Each case gets its own pet and two recovery passes. Both passes must give one failure, one
// warning text, one log line and an unchanged tree.
TEST(TamperedJournal, RefusedExactlyWithNothingMoved) {
    for (const TamperCase& c : tamperCases()) {
        PetFixture pet;
        buildHalfSwappedPet(pet);
        c.tamper(pet);
        // Taken after the tampering, so any difference later was made by recovery.
        TreeSnapshot before = snapshotTree(pet.directory());
        for (int pass = 0; pass < 2; ++pass) { // reported again by every later pass
            // A new state for each pass: the second report has to come from the journal on disk,
            // not from something remembered in the first pass.
            CustomAssetTransactionState state;
            // Also new for each pass, so that the log check below sees one pass's lines and not
            // the sum of two.
            platform::LogCapture capture;
            std::vector<std::string> failures =
                recoverInterruptedCustomTransactions(state, pet.directory());
            // Must stop the test on a mismatch, because failures[0] is read below.
            ASSERT_EQ(failures.size(), 1u) << c.name;
            if (c.description.empty()) {
                EXPECT_FALSE(failures[0].empty()) << c.name;
            } else {
                EXPECT_EQ(failures[0], c.description) << c.name;
            }
            EXPECT_EQ(customTransactionWarning(failures, false),
                      "⚠️ 1 "
                      "个自定义动作事务未能恢复。当前宠物与事务数据均已保留。原因：" +
                          failures[0])
                << c.name;
            // Comparing the whole list also proves that nothing else was logged.
            EXPECT_EQ(capture.systemLines(),
                      std::vector<std::string>{"Velvo: preserved damaged custom transaction " +
                                               journal + ": " + failures[0]})
                << c.name;
            // A refusal must leave the journal as well as the pet, or the next pass would have
            // nothing to report or recover.
            EXPECT_EQ(snapshotTree(pet.directory()), before) << c.name;
        }
    }
}

// The counterpart to the cases above: the same layout without damage is recovered, so their
// refusals come from the tampering and not from the set-up.
TEST(TamperedJournal, TheUntamperedHalfSwapRollsBack) {
    PetFixture pet;
    buildHalfSwappedPet(pet);
    CustomAssetTransactionState state;
    EXPECT_TRUE(recoverInterruptedCustomTransactions(state, pet.directory()).empty());
    EXPECT_EQ(journalLeftovers(pet.directory()), std::vector<std::string>{});
    EXPECT_EQ(readBytes(pet / "custom-videos/wave/source.mov"), "old video");
    // 2.png belongs to the old frames and 0000.png to the new ones. Checking both shows that the
    // folder was swapped back and not merged.
    EXPECT_TRUE(std::filesystem::exists(pet / "sprites/wave/2.png"));
    EXPECT_FALSE(std::filesystem::exists(pet / "sprites/wave/0000.png"));
}

// Leftover folders are treated by prefix: a .custom-preparing- folder is removed, while a
// .custom-rescued- folder is kept. Neither counts as a failure.
TEST(RecoveryPass, NothingToDoAndUnreadableDirectories) {
    PetFixture pet;
    pet.writeMinimalPet();
    pet.writeFile(".custom-rescued-X/action-backup/a", "kept");
    // "{}" lacks every field a transaction record needs, yet no failure is expected: the folder is
    // dropped without its record being judged.
    pet.writeFile(".custom-preparing-DEAD/transaction.json", "{}");
    CustomAssetTransactionState state;
    platform::LogCapture capture;
    EXPECT_TRUE(recoverInterruptedCustomTransactions(state, pet.directory()).empty());
    EXPECT_FALSE(std::filesystem::exists(pet / ".custom-preparing-DEAD"));
    EXPECT_TRUE(std::filesystem::exists(pet / ".custom-rescued-X/action-backup/a"));
    EXPECT_TRUE(capture.systemLines().empty());

    // A pet folder that does not exist is reported as one failure, not thrown and not taken for
    // "nothing to do".
    auto missing = pet.outside() / "missing";
    std::vector<std::string> failures = recoverInterruptedCustomTransactions(state, missing);
    ASSERT_EQ(failures.size(), 1u);
    // Here the path is absolute, unlike the errors for files inside a pet.
    EXPECT_EQ(failures[0],
              "无法读取宠物目录（open " + missing.string() + ": No such file or directory）");
    EXPECT_TRUE(capture.contains("Velvo: unable to inspect custom transactions in " +
                                 missing.string() + ": open "));
}

TEST(RecoveryPass, WarningTexts) {
    // The count is the length of the list, but only the first reason is shown.
    EXPECT_EQ(customTransactionWarning({"甲", "乙", "丙"}, false),
              "⚠️ 3 "
              "个自定义动作事务未能恢复。当前宠物与事务数据均已保留。原因：甲");
    // true selects the wording for a damaged pet with some material unavailable; the library test
    // expects it for a degraded pet.
    EXPECT_EQ(customTransactionWarning({"甲"}, true),
              "⚠️ 1 "
              "个自定义动作事务损坏，部分素材暂不可用。宠物与事务数据均已保留。原因：甲");
    // An empty list still reads as one transaction, with the reason given as unknown, so the text
    // never says zero.
    EXPECT_EQ(customTransactionWarning({}, false),
              "⚠️ 1 "
              "个自定义动作事务未能恢复。当前宠物与事务数据均已保留。原因未知");
}

TEST(TransactionRecord, CompactJSONWithItsThreeKeys) {
    CustomAssetTransaction written{"sprites/wave", "custom-videos/wave", true, false};
    // The key order is part of the expectation. It is not alphabetical, so a default
    // nlohmann::json object, which sorts its keys, would not give this string.
    EXPECT_EQ(encodeCustomAssetTransaction(written),
              R"({"actionRelativePath":"sprites/wave","videoRelativePath":"custom-videos/wave",)"
              R"("hadVideo":true,"customVideosFolderExisted":false})");
    EXPECT_EQ(decodeCustomAssetTransaction(encodeCustomAssetTransaction(written)), written);
    // As another writer might put it: escaped slashes, spaces, extra keys, no folder key.
    CustomAssetTransaction read = decodeCustomAssetTransaction(
        R"( { "hadVideo" : false, "videoRelativePath" : "custom-videos\/wave",
              "actionRelativePath" : "sprites\/wave", "other": [1] } )");
    // A missing customVideosFolderExisted stays nullopt and does not turn into false, so a reader
    // can tell "unknown" from "was not there". The escaped slashes come back as plain ones.
    EXPECT_EQ(read, (CustomAssetTransaction{.actionRelativePath = "sprites/wave",
                                            .videoRelativePath = "custom-videos/wave",
                                            .hadVideo = false,
                                            .customVideosFolderExisted = std::nullopt}));
}

} // namespace
} // namespace velvo
