// An account update merging a pet whose custom swap was cut short, or is still running in
// another process: a dead journal is settled first and only its outcome is carried over, a live
// one refuses the merge until the swap is done, and a journal with a linked backup is refused
// and only its real frames are carried, with nothing of the pet or the link's target touched.
#include "custom_actions/custom_content_merge.h"
#include "journal/journal_fixture.h"
#include "library/pet_directory_validation.h"
#include "library/pet_pack_import_error.h"
#include "platform/log.h"
#include "support/row_names.h"

#include <gtest/gtest.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using namespace velvo::testing;
using nlohmann::json;

// "wave" is a custom action (it has a video) and the user is replacing it again; the update
// changes an idle frame.
class MergeOverJournal : public ::testing::Test {
protected:
    void SetUp() override {
        newManifest = buildSwapPet(pet, scenario);
        // Also loads the image plugins before any child is forked.
        validatePetDirectory(pet.directory(), PetDirectoryValidationMode::strict);
        staged = pet.outside() / ".link-staged";
        copyTree(pet.directory(), staged);
        fs::remove_all(staged / "custom-videos");
        fs::remove_all(staged / workFolder);
        writePng(staged / "sprites/idle/0.png", 16, 16, QColor(90, 200, 30));
        updatedIdleFrame = readBytes(staged / "sprites/idle/0.png");
        customFrames = treeContents(pet / "sprites/wave");
        swapFrames = treeContents(pet / (workFolder + "/frames"));
        manifestBefore = json::parse(readBytes(pet / "manifest.json"));
    }

    json stagedManifest() const { return json::parse(readBytes(staged / "manifest.json")); }

    // The one journal left in the installed pet.
    std::string journalName() const {
        const auto left = journalLeftovers(pet.directory());
        EXPECT_EQ(left.size(), 1u);
        return left.empty() ? std::string() : left.front();
    }

    const SwapScenario scenario{"replacement over an earlier video", true, true, false};
    PetFixture pet{"mochi"};
    fs::path staged;
    std::string newManifest;
    std::map<std::string, std::string> customFrames;
    std::map<std::string, std::string> swapFrames;
    json manifestBefore;
    std::string updatedIdleFrame;
    CustomAssetTransactionState state;
};

struct CutShortRow {
    std::string label;
    std::string point;
    // Whether the swap had written its commit marker, so that recovery finishes it.
    bool committed;
};

void PrintTo(const CutShortRow& row, std::ostream* os) {
    *os << row.label;
}

class MergeOverCutShortSwap : public MergeOverJournal,
                              public ::testing::WithParamInterface<CutShortRow> {};

TEST_P(MergeOverCutShortSwap, SettlesTheJournalAndCarriesOnlyItsOutcome) {
    ASSERT_TRUE(crashAt({GetParam().point, 1}, [&](CustomAssetTransactionState& child) {
        runSwap(child, pet, scenario, newManifest);
    }));
    ASSERT_EQ(journalLeftovers(pet.directory()).size(), 1u);

    platform::LogCapture log;
    const auto held = mergeLocalCustomContent(state, pet.directory(), staged);

    // The journal is settled in the installed pet, and nothing of it reaches the update, where a
    // later pass could roll it back over the new version.
    EXPECT_EQ(journalLeftovers(pet.directory()), std::vector<std::string>{});
    EXPECT_EQ(journalLeftovers(staged), std::vector<std::string>{});
    EXPECT_TRUE(log.contains("rescued-backups=0 unrecovered=0"));
    if (GetParam().committed) {
        EXPECT_EQ(treeContents(staged / "sprites/wave"), swapFrames);
        EXPECT_EQ(readBytes(staged / "custom-videos/wave/source.mp4"), "new video");
        EXPECT_FALSE(fs::exists(staged / "custom-videos/wave/source.mov"));
        EXPECT_EQ(stagedManifest()["animations"]["wave"],
                  json::parse(newManifest)["animations"]["wave"]);
    } else {
        EXPECT_EQ(treeContents(staged / "sprites/wave"), customFrames);
        EXPECT_EQ(readBytes(staged / "custom-videos/wave/source.mov"), "old video");
        EXPECT_FALSE(fs::exists(staged / "custom-videos/wave/source.mp4"));
        EXPECT_EQ(stagedManifest()["animations"]["wave"], manifestBefore["animations"]["wave"]);
    }
    // The update's own change stays.
    EXPECT_EQ(readBytes(staged / "sprites/idle/0.png"), updatedIdleFrame);
    EXPECT_NO_THROW(validatePetDirectory(staged, PetDirectoryValidationMode::strict));
}

const CutShortRow cutShortRows[] = {
    {"before its commit marker", "swap.write-manifest", false},
    {"after moving the old frames out", "swap.move-staged-action", false},
    {"after its commit marker", "swap.retire-journal", true},
};

INSTANTIATE_TEST_SUITE_P(Points, MergeOverCutShortSwap, ::testing::ValuesIn(cutShortRows),
                         RowNamedBy<&CutShortRow::label>());

TEST_F(MergeOverJournal, ASwapRunningInAnotherProcessRefusesTheMergeUntilItIsDone) {
    testing::PausedChild swap;
    // Held with the old frames and video moved into the journal.
    ASSERT_NO_FATAL_FAILURE(
        swap.start("swap.move-staged-action", [&](const testing::FaultReach& reach) {
            CustomAssetTransactionState own;
            own.fileOperationHook = reach;
            runSwap(own, pet, scenario, newManifest);
        }));

    const auto installedBefore = snapshotTree(pet.directory());
    const auto stagedBefore = snapshotTree(staged);
    EXPECT_THROW(mergeLocalCustomContent(state, pet.directory(), staged),
                 CustomContentMergeBusyError);
    EXPECT_EQ(snapshotTree(pet.directory()), installedBefore);
    EXPECT_EQ(snapshotTree(staged), stagedBefore);

    ASSERT_NO_FATAL_FAILURE(swap.finish());

    // Once the swap is done, its result is what the update carries.
    const auto held = mergeLocalCustomContent(state, pet.directory(), staged);
    EXPECT_EQ(treeContents(staged / "sprites/wave"), swapFrames);
    EXPECT_EQ(readBytes(staged / "custom-videos/wave/source.mp4"), "new video");
    EXPECT_EQ(journalLeftovers(staged), std::vector<std::string>{});
}

TEST_F(MergeOverJournal, HeldLockKeepsSwapsOffThePetUntilReleased) {
    auto held = mergeLocalCustomContent(state, pet.directory(), staged);
    ASSERT_TRUE(held);
    CustomTransactionPetLock::Attempt attempt;
    EXPECT_FALSE(CustomTransactionPetLock::tryAcquire(pet.directory(), attempt));
    EXPECT_EQ(attempt, CustomTransactionPetLock::Attempt::busy);
    held.reset();
    EXPECT_TRUE(CustomTransactionPetLock::tryAcquire(pet.directory(), attempt));
}

TEST_F(MergeOverJournal, LinkedVideoBackupIsRefusedAndOnlyTheRealFramesAreRescued) {
    ASSERT_TRUE(crashAt({"swap.move-staged-action", 1}, [&](CustomAssetTransactionState& child) {
        runSwap(child, pet, scenario, newManifest);
    }));
    const std::string journal = journalName();
    ASSERT_FALSE(journal.empty());
    // The video backup now lives elsewhere, and the journal only links to it.
    const fs::path elsewhere = pet.outside() / "elsewhere";
    fs::rename(pet / (journal + "/video-backup"), elsewhere);
    fs::create_directory_symlink(elsewhere, pet / (journal + "/video-backup"));
    const auto installedBefore = snapshotTree(pet.directory());
    const auto elsewhereBefore = treeContents(elsewhere);

    platform::LogCapture log;
    const auto held = mergeLocalCustomContent(state, pet.directory(), staged);

    EXPECT_TRUE(log.contains("preserved damaged custom transaction " + journal + ": " +
                             PetPackImportError::unsafeContents().errorDescription()));
    EXPECT_TRUE(log.contains("rescued-backups=1 unrecovered=1"));
    EXPECT_EQ(snapshotTree(pet.directory()), installedBefore);
    EXPECT_EQ(treeContents(elsewhere), elsewhereBefore);
    const fs::path rescued = staged / (std::string(rescuedCustomBackupPrefix) +
                                       journal.substr(std::string(customTransactionPrefix).size()));
    EXPECT_EQ(treeContents(rescued / "action-backup"), customFrames);
    EXPECT_FALSE(fs::exists(fs::symlink_status(rescued / "video-backup")));
    std::vector<std::string> carried;
    for (const auto& entry : fs::directory_iterator(rescued)) {
        carried.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(carried, std::vector<std::string>{"action-backup"});
    EXPECT_EQ(journalLeftovers(staged), std::vector<std::string>{std::string(rescued.filename())});
}

} // namespace
} // namespace velvo
