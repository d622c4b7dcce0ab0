/*
 * Runs replaceAction and restoreAction on a sample pet on disk and compares the manifest, frames,
 * stored movie and backup with what was there before. Each test gets a fresh pet and its own
 * transaction state, while the generated movies are shared across a suite. Successful runs are
 * checked for exact folder contents, failing ones mostly for the error's kind and an unchanged
 * pet. Hooks in the shared state inject failures or file changes at named points in the work, and
 * the later tests use them to reach leftover journals and swapped files. After each test the
 * fixture checks that no temporary folders remain.
 */
#include "custom_actions/action_replacement.h"
#include "custom_actions/custom_transaction_recovery.h"
#include "custom_actions/custom_video_error.h"
#include "custom_actions/video_processor.h"
#include "custom_actions/video_work_folder.h"
#include "library/pet_directory_validation.h"
#include "library/pet_pack_import_error.h"
#include "support/sample_pet.h"
#include "support/video_test_media.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::entryNames;
using testing::readBytes;
using testing::readJson;
using testing::treeContents;

// Movies are made once for the whole suite: a one-second green-screen clip with a box.
class ActionReplacement : public ::testing::Test {
protected:
    // The parameterised suites below derive from this fixture and inherit this function, so it
    // runs once for each of them as well. TearDownTestSuite deletes the folder and clears the
    // pointer before the next suite makes its own.
    static void SetUpTestSuite() {
        movies_ = new platform::PrivateTemporaryDirectory("velvo-replace-movies-");
        ASSERT_TRUE(testing::makeLavfiVideo(
            movies_->path() / "clip.mp4",
            "color=c=0x00ff00:s=160x120:d=1:r=24,drawbox=x=60:y=30:w=40:h=60:color=red:t=fill"));
        // Same bytes under an upper-case extension and under none, so a test can vary the name
        // alone.
        fs::copy_file(movies_->path() / "clip.mp4", movies_->path() / "Clip.MP4");
        fs::copy_file(movies_->path() / "clip.mp4", movies_->path() / "clip");
    }
    static void TearDownTestSuite() {
        delete movies_;
        movies_ = nullptr;
    }
    static fs::path movie(const char* name = "clip.mp4") { return movies_->path() / name; }

    void SetUp() override { pet = testing::makeSamplePet(scratch.path() / "fixture-pet"); }

    // Runs after failed tests too, and lists the pet's folder. A test that removes the pet or
    // plants a journal has to put the folder back, or move the journal out, before it ends.
    void TearDown() override {
        // Whatever happened, no work folder is left in the pet or the temporary folder.
        for (const std::string& name : entryNames(pet.baseURL)) {
            EXPECT_NE(name.rfind(".custom-work-", 0), 0u) << name;
            EXPECT_NE(name.rfind(".custom-preparing-", 0), 0u) << name;
            EXPECT_NE(name.rfind(".custom-transaction-", 0), 0u) << name;
        }
        EXPECT_EQ(entryNames(scratch.temporary()), std::vector<std::string>{});
    }

    fs::path at(const std::string& relative) const { return pet.baseURL / relative; }
    json manifest() const { return readJson(at("manifest.json")); }

    // Returns the kind of the expected error so that the caller can compare it. An error of
    // another type is not caught and fails the test by itself. When nothing is thrown the failure
    // is already recorded, so the zero-valued kind returned afterwards cannot hide it, even if it
    // equals the expected one.
    template <typename Error>
    typename Error::Case replaceFails(const std::string& action, const fs::path& video) {
        try {
            replaceAction(state, action, pet, video);
        } catch (const Error& error) {
            return error.kind();
        }
        ADD_FAILURE() << "no error replacing " << action;
        return {};
    }

    static platform::PrivateTemporaryDirectory* movies_;
    testing::ScratchFolder scratch;
    // Passed to every replace, restore and recovery call of a test. A hook set on it stays in
    // force for later calls until it is cleared.
    CustomAssetTransactionState state;
    PetRecord pet;
};

platform::PrivateTemporaryDirectory* ActionReplacement::movies_ = nullptr;

TEST_F(ActionReplacement, FirstReplacementBacksUpAndSwapsIn) {
    const json before = manifest();
    const auto originalFrames = treeContents(at("sprites/wave"));

    const int count = replaceAction(state, "wave", pet, movie());
    // One second at the entry's own rate of 10.
    EXPECT_EQ(count, 10);

    const json after = manifest();
    // Starts from the old entry, so that any member other than fps and frames has to come through
    // the replacement unchanged.
    json expectedEntry = before["animations"]["wave"];
    expectedEntry["fps"] = 10;
    expectedEntry["frames"] = customActionFramePaths("sprites/wave", 10);
    EXPECT_EQ(after["animations"]["wave"], expectedEntry);
    EXPECT_EQ(after["animations"]["idle"], before["animations"]["idle"]);
    // A member the program does not know must survive the rewriting of the manifest.
    EXPECT_EQ(after["future_member"], before["future_member"]);
    EXPECT_EQ(after["name"], before["name"]);

    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        names.push_back(customVideoFrameName(i));
    }
    // The exact listing also proves that the original frames are gone from the folder, not merely
    // joined by the new ones.
    EXPECT_EQ(entryNames(at("sprites/wave")), names);
    EXPECT_EQ(readBytes(at("custom-videos/wave/source.mp4")), readBytes(movie()));
    EXPECT_EQ(entryNames(at("custom-videos/wave")), std::vector<std::string>{"source.mp4"});

    // The backup holds the two things a restore needs: the frames, and the action's manifest entry
    // as it was before the change.
    EXPECT_EQ(treeContents(at(".original-actions/wave/sprites")), originalFrames);
    EXPECT_EQ(readJson(at(".original-actions/wave/animation.json")), before["animations"]["wave"]);

    // The pet still passes the full check with its new frames.
    EXPECT_NO_THROW(validatePetDirectory(pet.baseURL, PetDirectoryValidationMode::strict));
}

TEST_F(ActionReplacement, SecondReplacementKeepsTheFirstBackup) {
    replaceAction(state, "wave", pet, movie());
    // By now sprites/wave holds custom frames. Backing up again would overwrite the only copy of
    // the originals with them.
    const auto backup = treeContents(at(".original-actions/wave"));
    // The entry now asks for 10 fps; a second replacement from another movie name.
    EXPECT_EQ(replaceAction(state, "wave", pet, movie("Clip.MP4")), 10);
    EXPECT_EQ(treeContents(at(".original-actions/wave")), backup);
    // Clip.MP4 is stored with a lower-case extension, so it takes the place of the first movie
    // instead of lying beside it.
    EXPECT_EQ(entryNames(at("custom-videos/wave")), std::vector<std::string>{"source.mp4"});
}

// Locking the pet for a change leaves no entry in it: what the folder holds afterwards is the
// pet's own content and the custom content the layout names, nothing else.
TEST_F(ActionReplacement, ReplaceAndRestoreLeaveOnlyTheLayoutsEntries) {
    // Taken before any change, then extended by the two folders a replacement adds. Sorted again
    // because the comparison with the folder listing depends on order.
    std::vector<std::string> expected = entryNames(pet.baseURL);
    expected.push_back(".original-actions");
    expected.push_back("custom-videos");
    std::sort(expected.begin(), expected.end());

    replaceAction(state, "wave", pet, movie());
    EXPECT_EQ(entryNames(pet.baseURL), expected);
    restoreAction(state, "wave", pet);
    EXPECT_EQ(entryNames(pet.baseURL), expected);
    // Restoring removes the action's own folder but leaves its empty parent; the backup stays as
    // well.
    EXPECT_EQ(entryNames(at("custom-videos")), std::vector<std::string>{});
    // A library scan's pass over the pet adds nothing either.
    EXPECT_TRUE(recoverInterruptedCustomTransactions(state, pet.baseURL).empty());
    EXPECT_EQ(entryNames(pet.baseURL), expected);
}

TEST_F(ActionReplacement, MovieWithoutExtensionIsStoredAsMov) {
    replaceAction(state, "wave", pet, movie("clip"));
    EXPECT_EQ(entryNames(at("custom-videos/wave")), std::vector<std::string>{"source.mov"});
}

// Replaces twice before restoring, so the restore has to reach the original and not just the
// version before the last change.
TEST_F(ActionReplacement, RestoreGivesBackTheOriginal) {
    const json before = manifest();
    const auto originalFrames = treeContents(at("sprites/wave"));
    replaceAction(state, "wave", pet, movie());
    replaceAction(state, "wave", pet, movie());
    const auto backup = treeContents(at(".original-actions/wave"));

    restoreAction(state, "wave", pet);
    EXPECT_EQ(manifest(), before);
    EXPECT_EQ(treeContents(at("sprites/wave")), originalFrames);
    EXPECT_FALSE(fs::exists(at("custom-videos/wave")));
    EXPECT_EQ(treeContents(at(".original-actions/wave")), backup);
    EXPECT_NO_THROW(validatePetDirectory(pet.baseURL, PetDirectoryValidationMode::strict));

    // Replaced again later: the backup is still the one from the first replacement.
    replaceAction(state, "wave", pet, movie());
    EXPECT_EQ(treeContents(at(".original-actions/wave")), backup);
}

// The backup alone is enough: with the stored movie deleted and the action erased from the
// manifest, a restore still puts the entry back and does not mind that there is no movie to
// remove.
TEST_F(ActionReplacement, RestoreWithoutCustomVideoAndWithoutEntry) {
    replaceAction(state, "wave", pet, movie());
    fs::remove_all(at("custom-videos/wave"));
    json edited = manifest();
    const json backupEntry = readJson(at(".original-actions/wave/animation.json"));
    edited["animations"].erase("wave");
    testing::writeJson(at("manifest.json"), edited);

    restoreAction(state, "wave", pet);
    EXPECT_EQ(manifest()["animations"]["wave"], backupEntry);
    EXPECT_FALSE(fs::exists(at("custom-videos/wave")));
}

TEST_F(ActionReplacement, RestoreNeedsABackup) {
    // A stored custom movie is present from the start, to show that it does not stand in for a
    // backup.
    fs::create_directories(at("custom-videos/wave"));
    std::ofstream(at("custom-videos/wave/source.mp4")) << "x";
    const auto expectMissing = [&] {
        try {
            restoreAction(state, "wave", pet);
            ADD_FAILURE() << "restored without a backup";
        } catch (const CustomVideoError& error) {
            EXPECT_EQ(error.kind(), CustomVideoError::Case::originalMissing);
        }
    };
    expectMissing();
    // animation.json alone is no backup; nor sprites with an unusable animation.json.
    testing::writeJson(at(".original-actions/wave/animation.json"),
                       manifest()["animations"]["wave"]);
    expectMissing();
    fs::create_directories(at(".original-actions/wave/sprites"));
    // In turn: not an object, no frames, a frame that is not a string, and text that does not
    // parse. All four must end as a missing original, not as a JSON error.
    for (const char* broken : {"[1, 2]", "{\"frames\": []}", "{\"frames\": [3]}", "not json"}) {
        std::ofstream(at(".original-actions/wave/animation.json"), std::ios::trunc) << broken;
        expectMissing();
    }
    fs::remove(at(".original-actions/wave/animation.json"));
    expectMissing();
    // A link in the backup's place is not followed.
    fs::remove_all(at(".original-actions/wave/sprites"));
    fs::create_directory_symlink(at("sprites/idle"), at(".original-actions/wave/sprites"));
    // A usable entry is written back first, which leaves the link as the reason for the refusal.
    testing::writeJson(at(".original-actions/wave/animation.json"),
                       manifest()["animations"]["wave"]);
    expectMissing();
}

struct IdCase {
    const char* name;
    std::string id;
    bool safe;
};

void PrintTo(const IdCase& c, std::ostream* os) {
    *os << c.name;
}

class ActionIdRule : public ActionReplacement, public ::testing::WithParamInterface<IdCase> {};

// The kind of error shows which check came first. A safe id gets as far as the lookup and fails
// there, as actionMissing when replacing and originalMissing when restoring; an unsafe one is
// stopped before that in both operations.
TEST_P(ActionIdRule, RefusesUnsafeIdsFirst) {
    const IdCase& c = GetParam();
    // A safe id passes on to the manifest, which does not list it.
    try {
        replaceAction(state, c.id, pet, movie());
        ADD_FAILURE();
    } catch (const CustomVideoError& error) {
        EXPECT_EQ(error.kind(), c.safe ? CustomVideoError::Case::actionMissing
                                       : CustomVideoError::Case::unsafeAction);
    }
    try {
        restoreAction(state, c.id, pet);
        ADD_FAILURE();
    } catch (const CustomVideoError& error) {
        EXPECT_EQ(error.kind(), c.safe ? CustomVideoError::Case::originalMissing
                                       : CustomVideoError::Case::unsafeAction);
    }
}

// The 64 and 65 letter rows sit on either side of the length limit. Letters outside ASCII are
// allowed, while dots, slashes and spaces are not.
INSTANTIATE_TEST_SUITE_P(Cases, ActionIdRule,
                         ::testing::Values(IdCase{"sixtyFourLetters", std::string(64, 'a'), true},
                                           IdCase{"sixtyFiveLetters", std::string(65, 'a'), false},
                                           IdCase{"dot", "wave.old", false},
                                           IdCase{"slash", "a/b", false},
                                           IdCase{"parent", "..", false},
                                           IdCase{"space", "a b", false},
                                           IdCase{"empty", "", false},
                                           IdCase{"chineseDigitsUnderscore", "挥手_2-b", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActionReplacement, MovieSizeLimit) {
    // Sparse files: the size check alone decides before anything is read.
    const fs::path exact = scratch.path() / "exact.mp4";
    std::ofstream(exact).close();
    // 256 * 1024 * 1024 = 268,435,456 bytes is still allowed, so this file gets past the size
    // check and fails only when it is read as a movie. One byte more, below, is refused for its
    // size.
    fs::resize_file(exact, 268'435'456);
    // Zeros are no movie: the system's own message, not the media libraries' text.
    EXPECT_EQ(replaceFails<CustomVideoError>("wave", exact),
              CustomVideoError::Case::unreadableVideo);

    const fs::path over = scratch.path() / "over.mp4";
    std::ofstream(over).close();
    fs::resize_file(over, 268'435'457);
    EXPECT_EQ(replaceFails<CustomVideoError>("wave", over), CustomVideoError::Case::videoTooLarge);
}

TEST_F(ActionReplacement, UnreadableMovies) {
    // A folder, a missing file and a text file named .mp4 all end in the same error, so the caller
    // has a single case to handle.
    EXPECT_EQ(replaceFails<CustomVideoError>("wave", scratch.path()),
              CustomVideoError::Case::unreadableVideo);
    EXPECT_EQ(replaceFails<CustomVideoError>("wave", scratch.path() / "missing.mp4"),
              CustomVideoError::Case::unreadableVideo);
    const fs::path notes = scratch.path() / "notes.mp4";
    std::ofstream(notes) << "not a movie";
    EXPECT_EQ(replaceFails<CustomVideoError>("wave", notes),
              CustomVideoError::Case::unreadableVideo);
}

struct ManifestCase {
    const char* name;
    // Edits the fixture's manifest text; empty text removes the file.
    std::string manifest;
    CustomVideoError::Case expected;
};

void PrintTo(const ManifestCase& c, std::ostream* os) {
    *os << c.name;
}

class ManifestProblems : public ActionReplacement,
                         public ::testing::WithParamInterface<ManifestCase> {};

// The snapshot is taken after the manifest has been damaged. It therefore covers the damaged text
// as well, which a failed replacement must not repair or rewrite.
TEST_P(ManifestProblems, EndBeforeAnythingChanges) {
    const ManifestCase& c = GetParam();
    if (c.manifest.empty()) {
        fs::remove(at("manifest.json"));
    } else {
        std::ofstream(at("manifest.json"), std::ios::trunc) << c.manifest;
    }
    const auto before = treeContents(pet.baseURL);
    EXPECT_EQ(replaceFails<CustomVideoError>("wave", movie()), c.expected);
    EXPECT_EQ(treeContents(pet.baseURL), before);
}

// The rows fall into three groups. A manifest, animations member or entry of the wrong shape is
// invalidManifest. An action that is not listed, or has no usable frame list, is actionMissing.
// Frames that do not share one folder below the pet are processingFailed, and that includes frames
// lying directly in the pet's folder, since swapping that folder would take the whole pet with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestProblems,
    ::testing::Values(
        ManifestCase{"missing", "", CustomVideoError::Case::invalidManifest},
        ManifestCase{"notJson", "{", CustomVideoError::Case::invalidManifest},
        ManifestCase{"notAnObject", "[1]", CustomVideoError::Case::invalidManifest},
        ManifestCase{"noAnimations", R"({"name": "x"})", CustomVideoError::Case::invalidManifest},
        ManifestCase{"animationsNotAnObject", R"({"animations": []})",
                     CustomVideoError::Case::invalidManifest},
        ManifestCase{"actionNotListed", R"({"animations": {"idle": {"frames": ["a/b.png"]}}})",
                     CustomVideoError::Case::actionMissing},
        ManifestCase{"entryNotAnObject", R"({"animations": {"wave": 3}})",
                     CustomVideoError::Case::invalidManifest},
        ManifestCase{"noFrames", R"({"animations": {"wave": {"fps": 10}}})",
                     CustomVideoError::Case::actionMissing},
        ManifestCase{"emptyFrames", R"({"animations": {"wave": {"frames": []}}})",
                     CustomVideoError::Case::actionMissing},
        ManifestCase{"framesNotStrings", R"({"animations": {"wave": {"frames": [1]}}})",
                     CustomVideoError::Case::actionMissing},
        ManifestCase{"framesInTwoFolders",
                     R"({"animations": {"wave": {"frames": ["sprites/wave/a.png",
                                                            "sprites/idle/0000.png"]}}})",
                     CustomVideoError::Case::processingFailed},
        ManifestCase{"framesInThePetFolder",
                     R"({"animations": {"wave": {"frames": ["a.png", "b.png"]}}})",
                     CustomVideoError::Case::processingFailed}),
    [](const auto& info) { return std::string(info.param.name); });

// With the folder gone, each operation reports the first thing it cannot find: the manifest when
// replacing, the backup when restoring. Neither may create the folder again.
TEST_F(ActionReplacement, VanishedPetFailsOnItsManifestAndBackup) {
    const fs::path directory = pet.baseURL;
    fs::remove_all(directory);
    EXPECT_EQ(replaceFails<CustomVideoError>("wave", movie()),
              CustomVideoError::Case::invalidManifest);
    try {
        restoreAction(state, "wave", pet);
        ADD_FAILURE() << "restored a pet that is gone";
    } catch (const CustomVideoError& error) {
        EXPECT_EQ(error.kind(), CustomVideoError::Case::originalMissing);
    }
    EXPECT_FALSE(fs::exists(directory));
    // Put back empty, because TearDown lists this folder.
    fs::create_directories(directory);
}

// Frame paths that leave the pet raise the import error, not a CustomVideoError. In the last one
// sprites/.. folds away and the second .. climbs out of the pet. The empty path names no file and
// is refused the same way.
TEST_F(ActionReplacement, UnsafeFramePathsAreRefused) {
    for (const char* frame : {"../outside/a.png", "/etc/a.png", "", "sprites/../../a.png"}) {
        json edited = manifest();
        edited["animations"]["wave"]["frames"] = json::array({frame});
        testing::writeJson(at("manifest.json"), edited);
        EXPECT_EQ(replaceFails<PetPackImportError>("wave", movie()),
                  PetPackImportError::Case::unsafeContents)
            << frame;
    }
}

// By its spelling sprites/wave lies inside the pet, so only a look at the entry on disk can tell
// that it leads elsewhere. The refusal has to come before the backup, hence the check that
// .original-actions was not made.
TEST_F(ActionReplacement, ActionFolderBehindALinkIsRefused) {
    fs::rename(at("sprites/wave"), scratch.path() / "elsewhere");
    fs::create_directory_symlink(scratch.path() / "elsewhere", at("sprites/wave"));
    EXPECT_EQ(replaceFails<PetPackImportError>("wave", movie()),
              PetPackImportError::Case::unsafeContents);
    EXPECT_FALSE(fs::exists(at(".original-actions")));
}

// The backup's place is reached without following a link: a link in place of
// .original-actions would carry the original frames out of the pet.
TEST_F(ActionReplacement, OriginalActionsBehindALinkIsRefused) {
    const fs::path outside = scratch.path() / "outside";
    fs::create_directory(outside);
    fs::create_directory_symlink(outside, at(".original-actions"));
    const auto before = treeContents(pet.baseURL);
    EXPECT_EQ(replaceFails<PetPackImportError>("wave", movie()),
              PetPackImportError::Case::unsafeContents);
    // Nothing was written through the link, and the link itself is left in place for the pet's
    // owner.
    EXPECT_EQ(entryNames(outside), std::vector<std::string>{});
    EXPECT_EQ(treeContents(pet.baseURL), before);
    EXPECT_TRUE(fs::is_symlink(at(".original-actions")));
}

// The movie that is converted and copied is the one that was checked, even when its path names
// another file by the time it is read.
TEST_F(ActionReplacement, TheCheckedMovieIsTheOneConverted) {
    const fs::path chosen = scratch.path() / "chosen.mp4";
    fs::copy_file(movie(), chosen);
    const fs::path notes = scratch.path() / "notes.txt";
    std::ofstream(notes) << "not a movie";
    // A dead preparation folder, removed once the pet is locked: after the movie's check.
    fs::create_directory(at(".custom-preparing-0A1B2C3D-0000-4000-8000-000000000003"));
    // The hook runs when recovery removes the dead folder made above, and renames the text file
    // over the chosen movie. From then on the path names something that cannot be converted, so a
    // second opening by path would fail.
    state.fileOperationHook = [&](std::string_view point) {
        if (point == "recovery.remove-preparation") {
            fs::rename(notes, chosen);
        }
    };
    EXPECT_EQ(replaceAction(state, "wave", pet, chosen), 10);
    // The hook holds references to this test's locals, while the state belongs to the fixture and
    // outlives them.
    state.fileOperationHook = nullptr;
    // Proves that the hook did run; without the exchange the other checks would pass for the wrong
    // reason.
    EXPECT_EQ(readBytes(chosen), "not a movie");
    EXPECT_TRUE(readBytes(at("custom-videos/wave/source.mp4")) == readBytes(movie()));
}

// The movie holds a single frame, one short of the two that are needed. The error therefore comes
// from the conversion itself, after the file has been accepted as a readable movie.
TEST_F(ActionReplacement, FailedConversionLeavesThePetAsItWas) {
    const fs::path still = scratch.path() / "still.mp4";
    ASSERT_TRUE(
        testing::makeLavfiVideo(still, "color=c=red:s=64x48:r=30",
                                {"-frames:v", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p"}));
    const auto before = treeContents(pet.baseURL);
    EXPECT_EQ(replaceFails<CustomVideoError>("wave", still), CustomVideoError::Case::videoTooShort);
    EXPECT_EQ(treeContents(pet.baseURL), before);
}

TEST_F(ActionReplacement, AbandonedWorkFoldersAreCleared) {
    // One left by a crashed process, and one of an operation that is still running.
    fs::create_directory(at(".custom-work-DEAD"));
    // The file is created and closed at once, so no process holds it. Its mere presence must not
    // make the folder count as in use.
    std::ofstream(at(".custom-work-DEAD/.in-use"));
    fs::create_directories(at(".custom-work-DEAD/frames"));
    {
        // Stands for the other running operation and lives until the end of this block. It has to
        // be gone before TearDown, which accepts no work folder in the pet.
        const VideoWorkFolder running = VideoWorkFolder::inside(pet.baseURL, ".custom-work-");
        replaceAction(state, "wave", pet, movie());
        std::vector<std::string> work;
        for (const std::string& name : entryNames(pet.baseURL)) {
            if (name.rfind(".custom-work-", 0) == 0) {
                work.push_back(name);
            }
        }
        // Only the live folder remains: the dead one was cleared, and the replacement removed its
        // own.
        EXPECT_EQ(work, std::vector<std::string>{running.path().filename().string()});
    }
}

// A swap whose rollback failed too leaves its journal for recovery. A later replacement must
// not stand beside it: the old journal's rollback would then undo the later, successful one.
TEST_F(ActionReplacement, JournalLeftByAFailedSwapIsSettledBeforeTheNextOne) {
    // The first point makes the swap fail while writing the manifest, the second makes the
    // rollback fail while clearing the action's folder. Both are needed, since a rollback that
    // succeeds would leave no journal to test with.
    state.fileOperationHook = [](std::string_view point) {
        if (point == "swap.write-manifest" || point == "rollback.clear-action") {
            throw std::system_error(EIO, std::generic_category(), "injected");
        }
    };
    EXPECT_EQ(replaceFails<CustomVideoError>("wave", movie()),
              CustomVideoError::Case::processingFailed);
    // Left in place, the hook would make the next replacement fail at the same points.
    state.fileOperationHook = nullptr;
    const auto isJournal = [](const std::string& name) {
        return name.rfind(".custom-transaction-", 0) == 0;
    };
    const std::vector<std::string> names = entryNames(pet.baseURL);
    // Stops the test here if no journal was left, as the rest would then prove nothing.
    ASSERT_EQ(std::count_if(names.begin(), names.end(), isJournal), 1);

    EXPECT_EQ(replaceAction(state, "wave", pet, movie("Clip.MP4")), 10);
    const json replaced = manifest();
    const auto frames = treeContents(at("sprites/wave"));
    EXPECT_EQ(replaced["animations"]["wave"]["frames"], customActionFramePaths("sprites/wave", 10));

    // The next library scan's recovery pass finds nothing left to undo.
    EXPECT_TRUE(recoverInterruptedCustomTransactions(state, pet.baseURL).empty());
    EXPECT_EQ(manifest(), replaced);
    EXPECT_TRUE(treeContents(at("sprites/wave")) == frames);
    EXPECT_TRUE(readBytes(at("custom-videos/wave/source.mp4")) == readBytes(movie()));
}

// A journal that no pass can repair keeps blocking the pet, and the user is told which one, why,
// and what to do; its data stays as it was. Once it is moved away the pet works again.
TEST_F(ActionReplacement, UnrepairableJournalIsNamedWithAWayOut) {
    // Two kinds of damage: a journal folder without transaction.json, and one whose action path is
    // a number instead of text.
    const std::string empty = ".custom-transaction-0A1B2C3D-0000-4000-8000-000000000001";
    const std::string damaged = ".custom-transaction-0A1B2C3D-0000-4000-8000-000000000002";
    fs::create_directory(at(empty));
    fs::create_directory(at(damaged));
    std::ofstream(at(damaged + "/transaction.json")) << "{\"actionRelativePath\": 3}";
    const auto before = treeContents(pet.baseURL);

    // Runs one operation and expects it to be refused, with the pet unchanged afterwards. Either
    // journal may be the one named, as the order in which they are met is not fixed, but the
    // message has to contain that journal's full path and count both. The general processing text
    // must not appear, because it would hide what the user can do.
    const auto expectBlocked = [&](const std::function<void()>& operation) {
        try {
            operation();
            ADD_FAILURE() << "went ahead beside a damaged journal";
        } catch (const UnrecoveredCustomTransactionError& error) {
            const std::string message = localizedDescription(error);
            EXPECT_TRUE(error.journal() == at(empty) || error.journal() == at(damaged))
                << error.journal();
            EXPECT_NE(message.find(error.journal().string()), std::string::npos) << message;
            EXPECT_NE(message.find("这只宠物有 2 个没能恢复的自定义动作改动"), std::string::npos)
                << message;
            EXPECT_NE(message.find("移到别处保存"), std::string::npos) << message;
            EXPECT_EQ(message.find(CustomVideoError::processingFailed().errorDescription()),
                      std::string::npos)
                << message;
        }
        EXPECT_EQ(treeContents(pet.baseURL), before);
    };
    expectBlocked([&] { replaceAction(state, "wave", pet, movie()); });
    expectBlocked([&] { restoreAction(state, "wave", pet); });

    // Both have to go, since a single one left behind would still block the pet.
    fs::rename(at(empty), scratch.path() / "kept-aside-1");
    fs::rename(at(damaged), scratch.path() / "kept-aside-2");
    EXPECT_EQ(replaceAction(state, "wave", pet, movie()), 10);
}

// Paths are folded before their folders are compared: ./sprites/x/../wave/a.png becomes
// sprites/wave/a.png, which gives the folder sprites/wave, and the root loses its trailing slash.
// The two error types separate the causes: CustomVideoError when there is no single folder below
// the root, PetPackImportError when a path leaves it.
TEST(ActionAssetLocation, FindsTheOneFolder) {
    const fs::path root = "/pets/p";
    EXPECT_EQ(actionAssetLocation({"sprites/wave/a.png", "sprites/wave/b.png"}, root),
              (ActionAssetLocation{"/pets/p/sprites/wave", "sprites/wave"}));
    EXPECT_EQ(actionAssetLocation({"./sprites/x/../wave/a.png"}, "/pets/p/"),
              (ActionAssetLocation{"/pets/p/sprites/wave", "sprites/wave"}));
    EXPECT_THROW(actionAssetLocation({}, root), CustomVideoError);
    EXPECT_THROW(actionAssetLocation({"a.png"}, root), CustomVideoError);
    EXPECT_THROW(actionAssetLocation({"a/x.png", "b/x.png"}, root), CustomVideoError);
    EXPECT_THROW(actionAssetLocation({"../q/x.png"}, root), PetPackImportError);
    EXPECT_THROW(actionAssetLocation({"~/x.png"}, root), PetPackImportError);
}

// Frame numbers start at zero and are padded to four digits, so sorting by name keeps them in
// playing order. The stored movie keeps only the last extension, in lower case: a.b.WebM becomes
// source.webm. A name such as .hidden has no extension by the filesystem library's rule and falls
// back to mov.
TEST(CustomVideoNames, FramePathsAndSourceName) {
    EXPECT_EQ(customActionFramePaths("sprites/wave", 3),
              (std::vector<std::string>{"sprites/wave/0000.png", "sprites/wave/0001.png",
                                        "sprites/wave/0002.png"}));
    EXPECT_EQ(customVideoSourceName("/x/Clip.MP4"), "source.mp4");
    EXPECT_EQ(customVideoSourceName("/x/clip"), "source.mov");
    EXPECT_EQ(customVideoSourceName("/x/.hidden"), "source.mov");
    EXPECT_EQ(customVideoSourceName("/x/a.b.WebM"), "source.webm");
}

} // namespace
} // namespace velvo
