// The library window's rules without widgets: the left card's layout, the pet's state line and
// button titles, action names, the customised mark and the restore rule, and the status line.
#include "library_window/library_left_card_layout.h"
#include "library_window/library_pet_rules.h"

#include "platform/files.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;

// A pet count with the list, scroller and heading it must give when there are no collections.
struct ListCase {
    const char* label;
    std::size_t pets;
    bool hasList;
    PetListScroller scroller;
    const char* heading;
};

class PetListLayoutTest : public ::testing::TestWithParam<ListCase> {};

// The list and the empty-library hint exclude each other: with no pets the hint takes the list's
// place, and with one or more pets the hint is absent.
TEST_P(PetListLayoutTest, ListAndScrollerFollowThePetCount) {
    const ListCase& c = GetParam();
    const LibraryLeftCardLayout layout = libraryLeftCardLayout(0, CollectionsFetch::idle, c.pets);
    EXPECT_EQ(layout.petHeading, c.heading);
    // No collections: the heading sits 54 points below the first card's place.
    EXPECT_EQ(layout.petHeadingFrame, (DesignFrame{18, 226, 180, 22}));
    EXPECT_EQ(layout.petList.has_value(), c.hasList);
    EXPECT_EQ(layout.scroller, c.scroller);
    if (c.hasList) {
        // Y grows upwards: the list spans 16 to 214 and so ends 12 points below the heading at
        // 226.
        EXPECT_EQ(*layout.petList, (DesignFrame{10, 16, 198, 198}));
        EXPECT_FALSE(layout.emptyLibraryHint);
    } else {
        EXPECT_EQ(layout.emptyLibraryHint,
                  "还没有宠物\n\n在网页登录后生成配对码\n连接账号即可同步过来");
        EXPECT_EQ(layout.emptyLibraryHintFrame, (DesignFrame{18, 28, 182, 70}));
    }
}

// Three and four pets lie on either side of the limit: the list is 198 high, which holds three
// rows and not a fourth.
INSTANTIATE_TEST_SUITE_P(
    PetCounts, PetListLayoutTest,
    ::testing::Values(ListCase{"none", 0, false, PetListScroller::none, "我的桌宠  ·  0"},
                      ListCase{"three", 3, true, PetListScroller::none, "我的桌宠  ·  3"},
                      ListCase{"four", 4, true, PetListScroller::vertical, "我的桌宠  ·  4"}),
    [](const auto& info) { return std::string(info.param.label); });

// Cards are 42 high and 46 apart, going down from 280 to 234 and 188. The two collections beyond
// the third are only counted in the note.
TEST(CollectionCardsLayoutTest, ThreeCardsAtMostThenALineAndTheHeadingFurtherDown) {
    const LibraryLeftCardLayout five = libraryLeftCardLayout(5, CollectionsFetch::idle, 2);
    ASSERT_EQ(five.collectionCards.size(), 3u);
    EXPECT_EQ(five.collectionCards[0], (DesignFrame{12, 280, 194, 42}));
    EXPECT_EQ(five.collectionCards[2], (DesignFrame{12, 188, 194, 42}));
    EXPECT_EQ(five.collectionNote, "还有 2 个集合");
    // The note's top edge is 164 + 18 = 182, which leaves 6 points below the third card.
    EXPECT_EQ(five.collectionNoteFrame, (DesignFrame{18, 164, 182, 18}));
    // The note costs the heading 12 more points than the usual 54: it sits at 122, and its top at
    // 144 stays clear of the note at 164.
    EXPECT_EQ(five.petHeadingFrame.y, 188 - 66);

    const LibraryLeftCardLayout two = libraryLeftCardLayout(2, CollectionsFetch::idle, 2);
    EXPECT_EQ(two.collectionCards.size(), 2u);
    EXPECT_FALSE(two.collectionNote);
    // Without a note the usual 54 points below the last card apply: 234 - 54 = 180.
    EXPECT_EQ(two.petHeadingFrame.y, 234 - 54);

    // However the cards fall, the heading stays above the card's bottom part.
    EXPECT_GE(libraryLeftCardLayout(500, CollectionsFetch::idle, 2).petHeadingFrame.y, 108);
}

// Collections take height from the pet list, so the same number of pets may fit or not depending
// on how many cards stand above.
struct ScrollerCase {
    const char* label;
    std::size_t collections;
    std::size_t pets;
    PetListScroller scroller;
};

class PetListScrollerTest : public ::testing::TestWithParam<ScrollerCase> {};

// Beside one collection card the list holds three rows; with more cards above it holds fewer,
// and pets that would be cut off below bring the scroller.
TEST_P(PetListScrollerTest, ShownExactlyWhenTheRowsDoNotFit) {
    const ScrollerCase& c = GetParam();
    const LibraryLeftCardLayout layout =
        libraryLeftCardLayout(c.collections, CollectionsFetch::idle, c.pets);
    ASSERT_TRUE(layout.petList);
    // The list's height is added to the message because a wrong scroller nearly always comes from
    // a wrong height.
    EXPECT_EQ(layout.scroller, c.scroller) << "list " << layout.petList->height << " high";
}

// The rows come in pairs around each limit: one card leaves room for three pets, two or three
// cards for two. Five collections show three cards plus the note, which lowers the heading further
// and leaves room for one.
INSTANTIATE_TEST_SUITE_P(
    CardsAndPets, PetListScrollerTest,
    ::testing::Values(ScrollerCase{"oneCardThreePets", 1, 3, PetListScroller::none},
                      ScrollerCase{"oneCardFourPets", 1, 4, PetListScroller::vertical},
                      ScrollerCase{"twoCardsTwoPets", 2, 2, PetListScroller::none},
                      ScrollerCase{"twoCardsThreePets", 2, 3, PetListScroller::vertical},
                      ScrollerCase{"threeCardsTwoPets", 3, 2, PetListScroller::none},
                      ScrollerCase{"threeCardsThreePets", 3, 3, PetListScroller::vertical},
                      ScrollerCase{"fiveCollectionsOnePet", 5, 1, PetListScroller::none},
                      ScrollerCase{"fiveCollectionsTwoPets", 5, 2, PetListScroller::vertical}),
    [](const auto& info) { return std::string(info.param.label); });

// The fetch state changes the note's words only; an empty result must not be announced while the
// answer is still on its way.
TEST(CollectionCardsLayoutTest, NoCollectionsSaysWhetherTheyAreLoading) {
    EXPECT_EQ(libraryLeftCardLayout(0, CollectionsFetch::running, 1).collectionNote,
              "正在加载集合…");
    const LibraryLeftCardLayout idle = libraryLeftCardLayout(0, CollectionsFetch::idle, 1);
    EXPECT_EQ(idle.collectionNote, "还没有主题集合");
    // The note keeps clear of the pet heading.
    EXPECT_GE(idle.collectionNoteFrame.y, idle.petHeadingFrame.y + idle.petHeadingFrame.height);
}

// The active pet and the hidden flag, with the state, texts and colour they must give. hideEnabled
// holds for an idle video job.
struct StateCase {
    const char* label;
    std::optional<std::string> activePetID;
    bool hidden;
    LibraryPetState state;
    const char* line;
    StateLineColor color;
    const char* showTitle;
    bool hideEnabled;
};

class PetStateTest : public ::testing::TestWithParam<StateCase> {};

// The state is worked out once from the pet's id, and the line and buttons then depend on that
// state alone, so they cannot disagree with each other.
TEST_P(PetStateTest, StateLineAndButtons) {
    const StateCase& c = GetParam();
    const LibraryPetState state = libraryPetState("mochi", c.activePetID, c.hidden);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(petStateLine(state).text, c.line);
    EXPECT_EQ(petStateLine(state).color, c.color);
    EXPECT_EQ(showButtonTitle(state), c.showTitle);
    EXPECT_EQ(hideButtonEnabled(state, VideoJob::idle), c.hideEnabled);
    // A running video job disables hiding in every state, even for the active pet.
    EXPECT_FALSE(hideButtonEnabled(state, VideoJob::running));
}

// The hidden flag counts only for the active pet: with "other" active and hidden, "mochi" is still
// just resting. Hiding is enabled only while the pet is on the desktop, since one put away or
// resting has nothing left to hide.
INSTANTIATE_TEST_SUITE_P(
    States, PetStateTest,
    ::testing::Values(
        StateCase{"resting", std::nullopt, false, LibraryPetState::resting, "○  当前在宠物库休息",
                  StateLineColor::secondary, "设为当前桌宠", false},
        StateCase{"restingBesideAnother", "other", true, LibraryPetState::resting,
                  "○  当前在宠物库休息", StateLineColor::secondary, "设为当前桌宠", false},
        StateCase{"active", "mochi", false, LibraryPetState::active, "●  正在桌面陪伴你",
                  StateLineColor::warm, "收回桌宠", true},
        StateCase{"putAway", "mochi", true, LibraryPetState::putAway, "●  已收回，Velvo仍在运行",
                  StateLineColor::warm, "显示 / 唤回桌宠", false}),
    [](const auto& info) { return std::string(info.param.label); });

// Names one action only, so a test can also check that a name given to one action does not leak to
// another.
PetManifest manifestNaming(const std::string& action, std::optional<std::string> name) {
    PetManifest manifest;
    manifest.animations.emplace();
    AnimationSpec spec;
    spec.name = std::move(name);
    (*manifest.animations)[action] = spec;
    return manifest;
}

// An action id and an optional manifest, with the name the user must see.
struct NameCase {
    const char* label;
    const char* actionID;
    std::optional<PetManifest> manifest;
    const char* expected;
};

class ActionDisplayNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ActionDisplayNameTest, FirstRuleThatGivesANameWins) {
    EXPECT_EQ(actionDisplayName(GetParam().actionID, GetParam().manifest), GetParam().expected);
}

// The order of the rules shows in pairs of rows. The manifest's name comes first, trimmed, and one
// of only white space counts as none. Then come the built-in names, then one shared name for ids
// such as "custom-dance", and at last the id itself, as for "wave".
INSTANTIATE_TEST_SUITE_P(
    Names, ActionDisplayNameTest,
    ::testing::Values(
        NameCase{"builtIn", "react", std::nullopt, "点击互动"},
        NameCase{"builtInStretch", "stretch", std::nullopt, "伸懒腰"},
        NameCase{"manifestNameTrimmed", "react", manifestNaming("react", "  戳一下 \n"), "戳一下"},
        NameCase{"blankManifestName", "idle", manifestNaming("idle", " \t "), "待机"},
        NameCase{"nameOfAnotherAction", "sleep", manifestNaming("idle", "发呆"), "睡觉"},
        NameCase{"wellKnownWithoutName", "lookaround", std::nullopt, "lookaround"},
        NameCase{"custom", "custom-dance", std::nullopt, "自定义动作"},
        NameCase{"customNamed", "custom-dance", manifestNaming("custom-dance", "跳舞"), "跳舞"},
        NameCase{"unknown", "wave", std::nullopt, "wave"}),
    [](const auto& info) { return std::string(info.param.label); });

class CustomContentTest : public ::testing::Test {
protected:
    // Parent folders are made first because an output stream does not create them; without that,
    // the file would silently not exist.
    void make(const fs::path& relative, bool folder) {
        const fs::path path = pet.path() / relative;
        fs::create_directories(path.parent_path());
        if (folder) {
            fs::create_directories(path);
        } else {
            std::ofstream(path) << "x";
        }
    }
    platform::PrivateTemporaryDirectory pet{"velvo-custom-content-"};
};

// Two entries decide everything: custom-videos/<id> marks an action as customised, and
// .original-actions/<id> is its backup. Restoring needs both.
TEST_F(CustomContentTest, CustomisedMarkAndRestoreRule) {
    EXPECT_FALSE(isActionCustomized(pet.path(), "react"));
    EXPECT_FALSE(canRestoreOriginalAction(pet.path(), "react"));
    EXPECT_EQ(actionMenuTitle("点击互动", false), "点击互动");

    // A file counts as well as a folder.
    make("custom-videos/react", false);
    EXPECT_TRUE(isActionCustomized(pet.path(), "react"));
    EXPECT_EQ(actionMenuTitle("点击互动", true), "点击互动 · 已自定义");
    // Customised but without its backup: nothing to restore.
    EXPECT_FALSE(canRestoreOriginalAction(pet.path(), "react"));
    make(".original-actions/react", true);
    // Both entries now exist for "react", and only this pair allows a restore.
    EXPECT_TRUE(canRestoreOriginalAction(pet.path(), "react"));

    // A backup alone (after a restore) does not make the action restorable.
    make(".original-actions/walk", true);
    EXPECT_FALSE(isActionCustomized(pet.path(), "walk"));
    EXPECT_FALSE(canRestoreOriginalAction(pet.path(), "walk"));

    // A link counts as an entry without being followed; a path as an id never reaches out.
    fs::create_symlink("/nonexistent", pet.path() / "custom-videos" / "sleep");
    // The link's target does not exist, so a check that follows links would say no; the entry
    // itself has to be looked at.
    EXPECT_TRUE(isActionCustomized(pet.path(), "sleep"));
    // Joined to the folder, this id would lead back to the entry made above, so the id itself must
    // be refused before the disk is asked.
    EXPECT_FALSE(isActionCustomized(pet.path(), "../custom-videos/react"));
    // An empty id would name the custom-videos folder itself, which exists by now, and so every
    // pet with one custom action would match.
    EXPECT_FALSE(isActionCustomized(pet.path(), ""));
}

// The first action is the fallback both for an id the pet no longer has and for no earlier choice;
// with no actions there is no selection at all.
TEST(SelectedActionTest, KeepsThePreviousActionWhileThePetHasIt) {
    const std::vector<std::string> ids{"idle", "react", "custom-a"};
    EXPECT_EQ(selectedActionAfterRender(ids, "react"), "react");
    EXPECT_EQ(selectedActionAfterRender(ids, "gone"), "idle");
    EXPECT_EQ(selectedActionAfterRender(ids, std::nullopt), "idle");
    EXPECT_EQ(selectedActionAfterRender({}, "react"), std::nullopt);
}

// The same two texts change places with the job's state: while a job runs its progress hides the
// warning, but once it is idle the warning hides its last message.
TEST(StatusLineTest, RunningJobThenWarningThenLastJob) {
    EXPECT_EQ(libraryOperationMessage(VideoJob::running, "正在处理 a.mov…", "⚠️ 警告"),
              "正在处理 a.mov…");
    EXPECT_EQ(libraryOperationMessage(VideoJob::idle, "已恢复“待机”", "⚠️ 警告"),
              "⚠️ 警告");
    EXPECT_EQ(libraryOperationMessage(VideoJob::idle, "已恢复“待机”", std::nullopt),
              "已恢复“待机”");
    EXPECT_EQ(libraryOperationMessage(VideoJob::idle, "", std::nullopt), "");
}

// The hint must match where the paw really is, since with the pet hidden it tells the user how to
// get it back.
TEST(HiddenPetHintTest, NamesWhereThePawIsOnThisDesktop) {
    EXPECT_EQ(hiddenPetHint(HiddenPetPaw::tray), "桌宠仍在运行，可从系统托盘的爪印唤回");
    EXPECT_EQ(hiddenPetHint(HiddenPetPaw::floatingButton),
              "桌宠仍在运行，可从屏幕右下角的爪印唤回");
}

} // namespace
} // namespace velvo
