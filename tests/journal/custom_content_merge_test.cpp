// An account update's staged tree gets the user's own custom actions, their original backups and
// rescued journals from the installed pet; a clash with the update keeps the installed pet.
#include "custom_actions/custom_content_merge.h"
#include "library/pet_pack_import_error.h"
#include "platform/files.h"
#include "platform/log.h"
#include "support/test_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::readBytes;
using testing::writeBytes;

// Merges an installed pet's custom content into a staged update and checks which side's files,
// manifest entries and backups end up in the staged tree. The installed pet is built before each
// test; the test then writes its own update, runs the merge and reads the files back. Frames and
// videos are short texts that tell where they came from, so comparing bytes shows which side won.
// The log is checked too, since it reports what was kept.
json entryOf(const std::string& folder, int count) {
    json frames = json::array();
    for (int i = 0; i < count; ++i) {
        // Three zeros are put before the number whatever its length, so names have four digits
        // only for counts up to 10. A count of 2 gives 0000.png and 0001.png.
        frames.push_back(folder + "/000" + std::to_string(i) + ".png");
    }
    return {{"frames", frames}, {"fps", 8}};
}

class CustomContentMerge : public ::testing::Test {
protected:
    void SetUp() override {
        installed = root.path() / "mochi";
        staged = root.path() / ".link-staged";
        // Installed: walk replaced from a video (two custom frames), its original kept.
        writePet(installed,
                 {{"idle", entryOf("sprites/idle", 1)}, {"walk", entryOf("sprites/walk", 2)}});
        // Has to follow writePet, which has just filled the same two files with its own text.
        writeBytes(installed / "sprites/walk/0000.png", "custom 0");
        writeBytes(installed / "sprites/walk/0001.png", "custom 1");
        writeBytes(installed / "custom-videos/walk/source.mov", "movie");
        // The kept original has one frame, the custom version two and the update in the first test
        // three, so the frame counts tell the versions apart as well.
        writeBytes(installed / ".original-actions/walk/sprites/0000.png", "old original");
        writeBytes(installed / ".original-actions/walk/animation.json",
                   entryOf("sprites/walk", 1).dump());
    }

    // Writes the manifest and each frame it names. A frame's text is "update " and its path, as in
    // "update sprites/walk/0002.png", and the installed pet's idle frame gets the same form.
    static void writePet(const fs::path& pet, const json& animations) {
        writeBytes(pet / "manifest.json",
                   json{{"name", "Mochi"}, {"animations", animations}}.dump());
        for (const auto& [action, entry] : animations.items()) {
            for (const auto& frame : entry["frames"]) {
                writeBytes(pet / frame.get<std::string>(), "update " + frame.get<std::string>());
            }
        }
    }
    json manifestOf(const fs::path& pet) const {
        return json::parse(readBytes(pet / "manifest.json"));
    }

    platform::PrivateTemporaryDirectory root{"velvo-merge-test-"};
    CustomAssetTransactionState state;
    fs::path installed;
    fs::path staged;
};

TEST_F(CustomContentMerge, CustomActionSurvivesAnUpdateOfItsFramesAndItsBackupIsRefreshed) {
    const auto updateWalk = entryOf("sprites/walk", 3);
    writePet(staged, {{"idle", entryOf("sprites/idle", 1)}, {"walk", updateWalk}});
    platform::LogCapture log;
    mergeLocalCustomContent(state, installed, staged);

    EXPECT_EQ(readBytes(staged / "sprites/walk/0000.png"), "custom 0");
    EXPECT_EQ(readBytes(staged / "sprites/walk/0001.png"), "custom 1");
    // The update's third frame must go: the custom folder replaces the update's folder and is not
    // laid over it, or a frame that no manifest entry names would stay behind.
    EXPECT_FALSE(fs::exists(staged / "sprites/walk/0002.png"));
    EXPECT_EQ(manifestOf(staged)["animations"]["walk"],
              manifestOf(installed)["animations"]["walk"]);
    EXPECT_EQ(readBytes(staged / "custom-videos/walk/source.mov"), "movie");
    // The backup now holds the update's version of walk.
    EXPECT_EQ(readBytes(staged / ".original-actions/walk/sprites/0002.png"),
              "update sprites/walk/0002.png");
    EXPECT_EQ(readBytes(staged / ".original-actions/walk/sprites/0000.png"),
              "update sprites/walk/0000.png");
    EXPECT_EQ(json::parse(readBytes(staged / ".original-actions/walk/animation.json")), updateWalk);
    // The refresh must leave no working folder in the tree that is about to become the pet.
    for (const auto& item : fs::directory_iterator(staged)) {
        EXPECT_FALSE(item.path().filename().string().starts_with(".original-refresh-"));
    }
    // The installed pet is only read.
    EXPECT_EQ(readBytes(installed / ".original-actions/walk/sprites/0000.png"), "old original");
    EXPECT_TRUE(log.contains("petlink update kept local custom content of mochi: actions=[walk] "
                             "originals=yes rescued-backups=0 unrecovered=0"));
}

TEST_F(CustomContentMerge, UpdateWithoutTheActionKeepsItAndItsBackup) {
    writePet(staged, {{"idle", entryOf("sprites/idle", 1)}});
    platform::LogCapture log;
    mergeLocalCustomContent(state, installed, staged);
    EXPECT_EQ(readBytes(staged / "sprites/walk/0001.png"), "custom 1");
    EXPECT_EQ(manifestOf(staged)["animations"]["walk"],
              manifestOf(installed)["animations"]["walk"]);
    // The update brings no walk to take a newer original from, so the old backup is carried as it
    // is.
    EXPECT_EQ(readBytes(staged / ".original-actions/walk/sprites/0000.png"), "old original");
    EXPECT_TRUE(log.contains("kept the previous original backup of action walk"));
}

TEST_F(CustomContentMerge, AnotherActionInTheCustomFolderIsAConflict) {
    // The update's run keeps its frame in sprites/walk, the folder that the custom walk needs.
    // Carrying walk over would destroy run's frame, so the merge has to refuse.
    writePet(staged, {{"idle", entryOf("sprites/idle", 1)}, {"run", entryOf("sprites/walk", 1)}});
    try {
        mergeLocalCustomContent(state, installed, staged);
        // Reached only if the merge did not throw. The catch is written out because the error's
        // kind is checked as well as its type.
        ADD_FAILURE() << "no conflict";
    } catch (const PetPackImportError& error) {
        EXPECT_EQ(error.kind(), PetPackImportError::Case::customContentConflict);
    }
    // A folder whose name merely starts the same does not clash.
    writePet(root.path() / "near2",
             {{"idle", entryOf("sprites/idle", 1)}, {"run", entryOf("sprites/walker", 1)}});
    // Merged into a second folder, so nothing from the refused attempt can affect the result.
    // "sprites/walker" begins with "sprites/walk", so comparing plain text prefixes would wrongly
    // report a clash.
    EXPECT_NO_THROW(mergeLocalCustomContent(state, installed, root.path() / "near2"));
}

TEST_F(CustomContentMerge, RescuedBackupsAreCarriedAgain) {
    writePet(staged, {{"idle", entryOf("sprites/idle", 1)}, {"walk", entryOf("sprites/walk", 1)}});
    // Stands for a backup rescued by an earlier update. It must come along under the same name, or
    // the next update would lose it.
    fs::create_directories(installed / (".custom-rescued-old/action-backup"));
    writeBytes(installed / (".custom-rescued-old/action-backup/0000.png"), "rescued");
    platform::LogCapture log;
    mergeLocalCustomContent(state, installed, staged);
    EXPECT_EQ(readBytes(staged / ".custom-rescued-old/action-backup/0000.png"), "rescued");
    EXPECT_TRUE(log.contains("rescued-backups=1"));
}

TEST_F(CustomContentMerge, NothingLocalLeavesTheStagedTreeAlone) {
    fs::remove_all(installed / "custom-videos");
    fs::remove_all(installed / ".original-actions");
    // The videos folder exists and is not empty, yet a hidden entry does not count as a custom
    // action.
    fs::create_directories(installed / "custom-videos/.hidden");
    writePet(staged, {{"idle", entryOf("sprites/idle", 1)}});
    const auto before = readBytes(staged / "manifest.json");
    platform::LogCapture log;
    mergeLocalCustomContent(state, installed, staged);
    // Byte for byte the same, so the manifest was not even written again with equal content.
    EXPECT_EQ(readBytes(staged / "manifest.json"), before);
    EXPECT_FALSE(fs::exists(staged / "custom-videos"));
    // With nothing to keep, the merge logs nothing either.
    EXPECT_TRUE(log.systemLines().empty());
}

} // namespace
} // namespace velvo
