// What the panel lists: the actions in the table's order then the custom ones by title, each
// with its icon cell, and the scenes after the item without a scene.
#include "panel/pet_control_items.h"

#include <gtest/gtest.h>

namespace velvo {
namespace {

struct IconCase {
    std::string id;
    int cell;
};

class ActionIconTest : public ::testing::TestWithParam<IconCase> {};

TEST_P(ActionIconTest, EachActionHasItsCell) {
    EXPECT_EQ(petControlIconIndex(GetParam().id), GetParam().cell);
}

// Two ids may share a cell, as react and petted do with 3. Cell 12 serves greet and propose as
// well as ids the table doesn't know, such as dance. "Idle" gets 12 and not 0, so ids are matched
// with their case.
INSTANTIATE_TEST_SUITE_P(
    Actions, ActionIconTest,
    ::testing::Values(IconCase{"idle", 0}, IconCase{"lookaround", 1}, IconCase{"sleep", 2},
                      IconCase{"react", 3}, IconCase{"walk", 4}, IconCase{"greet", 12},
                      IconCase{"observe", 5}, IconCase{"pickup", 6}, IconCase{"land", 7},
                      IconCase{"petted", 3}, IconCase{"stretch", 8}, IconCase{"kiss", 9},
                      IconCase{"hug", 10}, IconCase{"hoist", 11}, IconCase{"propose", 12},
                      IconCase{"custom-3", 12}, IconCase{"dance", 12}, IconCase{"Idle", 12}),
    [](const ::testing::TestParamInfo<IconCase>& info) {
        std::string name = info.param.id;
        // Names of parameterized tests may hold letters, digits and underscores, so "custom-3" has
        // to become "custom_3".
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

std::vector<std::string> titles(const std::vector<PetControlActionItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        out.push_back(item.title);
    }
    return out;
}

TEST(ActionItemsTest, WellKnownActionsInTableOrderWithTheirCells) {
    // The ids come in the reverse of the expected order, so a list that merely kept the input
    // order would fail.
    const auto items = petControlActionItems({"walk", "sleep", "idle"}, {});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].id, "idle");
    EXPECT_EQ(items[1].id, "sleep");
    EXPECT_EQ(items[2].id, "walk");
    EXPECT_EQ(titles(items), (std::vector<std::string>{"待机眨眼", "呼呼大睡", "桌面散步"}));
    EXPECT_EQ(items[0].iconIndex, 0);
    EXPECT_EQ(items[1].iconIndex, 2);
    EXPECT_EQ(items[2].iconIndex, 4);
}

TEST(ActionItemsTest, CustomActionsFollowSortedByTitle) {
    const auto items = petControlActionItems(
        {"custom-7", "step-b", "idle", "custom-12", "dance", "step-a", "Zebra", "apple"},
        {{"step-a", "步骤 10"}, {"step-b", "步骤 2"}, {"idle", "ignored for well-known ids"}});
    // idle comes first under its own title, although a name was passed for it. The others are
    // compared without regard to case, so "apple" and "dance" precede "Zebra", and numbers by
    // value, so 2 precedes 10. dance has no name and shows its id, while the two unnamed custom-N
    // ids share one general title.
    EXPECT_EQ(titles(items),
              (std::vector<std::string>{"待机眨眼", "apple", "dance", "Zebra", "步骤 2", "步骤 10",
                                        "自定义动作", "自定义动作"}));
    for (std::size_t i = 1; i < items.size(); ++i) {
        EXPECT_EQ(items[i].iconIndex, 12) << items[i].id;
    }
    // Equal titles keep the order in which the ids came.
    EXPECT_EQ(items[6].id, "custom-7");
    EXPECT_EQ(items[7].id, "custom-12");
}

TEST(ActionItemsTest, NothingLoadedListsNothing) {
    // A name whose action isn't loaded adds no item.
    EXPECT_TRUE(petControlActionItems({}, {{"idle", "x"}}).empty());
}

TEST(SceneItemsTest, TheItemWithoutASceneComesFirst) {
    QImage picture(8, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    // The first scene has a picture but an empty name, the second a name but a null picture, so
    // each fallback is seen alone: a numbered title for one, no preview for the other.
    const auto items = petControlSceneItems({{"", picture}, {"星空", QImage()}}, std::nullopt);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].title, "透明桌宠");
    EXPECT_FALSE(items[0].index);
    EXPECT_FALSE(items[0].preview);
    EXPECT_EQ(items[1].title, "场景 1");
    // The index is the scene's position in the list passed in, one less than its place among the
    // items, because the item without a scene takes place 0.
    EXPECT_EQ(items[1].index, 0);
    ASSERT_TRUE(items[1].preview);
    EXPECT_EQ(items[1].preview->size(), QSize(8, 4));
    EXPECT_EQ(items[2].title, "星空");
    EXPECT_EQ(items[2].index, 1);
    EXPECT_FALSE(items[2].preview);
    EXPECT_TRUE(items[0].isActive);
    EXPECT_FALSE(items[1].isActive);
    EXPECT_FALSE(items[2].isActive);
}

TEST(SceneItemsTest, OnlyTheActiveSceneIsMarked) {
    const auto items = petControlSceneItems({{"a", {}}, {"b", {}}, {"c", {}}}, 1);
    std::vector<bool> active;
    for (const auto& item : items) {
        active.push_back(item.isActive);
    }
    // Scene 1 is the third item, again shifted by the item without a scene.
    EXPECT_EQ(active, (std::vector<bool>{false, false, true, false}));
}

TEST(PanelNameTest, ManifestNameThenDisplayNameThenDefault) {
    EXPECT_EQ(petControlPanelName("糯米", "Velvo"), "糯米");
    EXPECT_EQ(petControlPanelName("", "Velvo"), "") << "an empty manifest name still counts";
    // The display name counts when the manifest name is absent, which is not the same as empty.
    EXPECT_EQ(petControlPanelName(std::nullopt, "Velvo"), "Velvo");
    EXPECT_EQ(petControlPanelName(std::nullopt, std::nullopt), "桌宠");
}

} // namespace
} // namespace velvo
