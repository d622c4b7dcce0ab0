// The panel's measurements and where it opens on small and large screens.
#include "panel/pet_control_panel_layout.h"

#include <gtest/gtest.h>

namespace velvo {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;

// One expected panel height for a tab and its number of items. The settings tab has no list, so
// its case passes 0.
struct HeightCase {
    PetControlTab tab;
    int items;
    double height;
};

std::string tabName(PetControlTab tab) {
    switch (tab) {
    case PetControlTab::actions:
        return "actions";
    case PetControlTab::scenes:
        return "scenes";
    case PetControlTab::settings:
        return "settings";
    }
    // Reached when the value is none of the three enumerators.
    return "?";
}

class PanelHeightTest : public ::testing::TestWithParam<HeightCase> {};

TEST_P(PanelHeightTest, FollowsTheRowsOfTheTab) {
    EXPECT_EQ(petControlPanelHeight(GetParam().tab, GetParam().items), GetParam().height);
}

std::vector<HeightCase> heightCases() {
    std::vector<HeightCase> cases;
    // The position in the array is the number of actions, so it needs an entry for each n of the
    // loop below. Three tiles share a row and each further row adds 35: 3 actions give 124, 4 give
    // 159, 7 give 194 and 10 give 229. From there the height stays, so 13 actions also give 229.
    const double actionHeights[] = {124, 124, 124, 124, 159, 159, 159,
                                    194, 194, 194, 229, 229, 229, 229};
    for (int n = 0; n <= 13; ++n) {
        cases.push_back({PetControlTab::actions, n, actionHeights[n]});
    }
    for (int n = 1; n <= 6; ++n) {
        // Two scene buttons share a row. A second row adds 66, a button of 62 and a gap of 4, and
        // the height then stays at 221, even for the three rows that 5 or 6 items need.
        cases.push_back({PetControlTab::scenes, n, n <= 2 ? 155.0 : 221.0});
    }
    cases.push_back({PetControlTab::settings, 0, 167});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Tabs, PanelHeightTest, ::testing::ValuesIn(heightCases()),
                         [](const ::testing::TestParamInfo<HeightCase>& info) {
                             // Tab and count together make each name unique, such as "actions_13".
                             return tabName(info.param.tab) + "_" +
                                    std::to_string(info.param.items);
                         });

TEST(PanelLayoutTest, TilesAndSceneButtonsSitInTheirGrid) {
    EXPECT_EQ(petControlActionTileFrame(0), QRectF(0, 0, 54, 31));
    EXPECT_EQ(petControlActionTileFrame(2), QRectF(116, 0, 54, 31));
    // Tile 4 is column 1, row 1. Columns are 54 + 4 apart and rows 31 + 4, which gives (58, 35).
    EXPECT_EQ(petControlActionTileFrame(4), QRectF(58, 35, 54, 31));
    EXPECT_EQ(petControlSceneButtonFrame(0), QRectF(0, 0, 83, 62));
    // Scene button 3 is column 1, row 1 of a two-column grid with steps of 83 + 4 and 62 + 4.
    EXPECT_EQ(petControlSceneButtonFrame(3), QRectF(87, 66, 83, 62));
    // The content area is 93 lower than the panel: 229 - 93 = 136.
    EXPECT_EQ(petControlContentArea(229), QRectF(10, 61, 170, 136));
    EXPECT_EQ(petControlFooterTop(167), 139);
}

TEST(PanelLayoutTest, ScrollersAppearOnlyWhenTheItemsOverflow) {
    // Twelve actions make four rows, 4 * 35 - 4 = 136, which fills the tallest content area
    // exactly. The thirteenth is the first that doesn't fit.
    EXPECT_FALSE(petControlActionsScroll(12));
    EXPECT_TRUE(petControlActionsScroll(13));
    // 13 actions: five rows of 35, less the last gap, in a content area of 136.
    EXPECT_EQ(petControlActionDocumentHeight(13, 229), 171);
    EXPECT_EQ(petControlActionDocumentHeight(2, 124), 31);
    // Four scenes make two rows, 2 * 66 - 4 = 128, exactly the content area of a panel of 221. A
    // fifth starts a third row, 3 * 66 - 4 = 194.
    EXPECT_FALSE(petControlScenesScroll(4));
    EXPECT_TRUE(petControlScenesScroll(5));
    EXPECT_EQ(petControlSceneDocumentHeight(5, 221), 194);
    // An empty list still gives 62, the content area of a panel of 155, and not a negative height
    // from the missing gap.
    EXPECT_EQ(petControlSceneDocumentHeight(0, 155), 62);
}

// A placement to check. Points are in screen coordinates whose y grows upwards, and the origin is
// the panel's lower left corner.
struct PlacementCase {
    std::string name;
    std::vector<Rect> screens; // visible frames
    std::optional<Rect> main;
    Point pointer;
    Size panel;
    Point origin;
};

class PanelPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PanelPlacementTest, OpensBesideThePointerInsideTheVisibleFrame) {
    const PlacementCase& c = GetParam();
    const Point origin = petControlPanelOrigin(c.pointer, c.panel, c.screens, c.main);
    EXPECT_DOUBLE_EQ(origin.x, c.origin.x);
    EXPECT_DOUBLE_EQ(origin.y, c.origin.y);
}

const Rect smallScreen{{0, 0}, {1024, 576}}; // a small laptop, dock of 24 at the bottom
// This area spans y from 24 to 576. With the margin of six, a panel of 229 can have its origin
// between 30 and 341.
const Rect smallVisible{{0, 24}, {1024, 552}};
const Rect largeVisible{{0, 0}, {2560, 1410}};       // a large monitor, top bar of 30
// The pointer at x 2600 would put the panel at 2600 - 190 - 8 = 2402, left of this screen, so it
// opens at 2608 instead. Its y of 250 - 62 = 188 is raised to 206, six above the bottom at 200.
const Rect secondVisible{{2560, 200}, {1280, 1000}}; // a second screen to its right

// The usual origin is the pointer's x less the width and 8, and its y less half the height: (600,
// 300) gives 402 and 185.5. An x less than six inside the left edge moves the panel to 8 right of
// the pointer; 204 - 198 = 6 just stays left. The y is held six inside the area. Where the panel
// is taller than the area the top margin wins, giving 200 - 229 - 6 = -35. Without any screen
// nothing is held, so 400 - 62 = 338 stands.
INSTANTIATE_TEST_SUITE_P(
    Screens, PanelPlacementTest,
    ::testing::Values(PlacementCase{"SmallLeftOfThePointerCentered",
                                    {smallVisible},
                                    smallVisible,
                                    {600, 300},
                                    {190, 229},
                                    {402, 185.5}},
                      PlacementCase{"SmallNearTheLeftEdgeOpensRight",
                                    {smallVisible},
                                    smallVisible,
                                    {20, 300},
                                    {190, 229},
                                    {28, 185.5}},
                      PlacementCase{"SmallExactlyAtTheMarginStaysLeft",
                                    {smallVisible},
                                    smallVisible,
                                    {204, 300},
                                    {190, 229},
                                    {6, 185.5}},
                      PlacementCase{"SmallNearTheBottomSitsSixAboveIt",
                                    {smallVisible},
                                    smallVisible,
                                    {600, 40},
                                    {190, 229},
                                    {402, 30}},
                      PlacementCase{"SmallNearTheTopSitsSixBelowIt",
                                    {smallVisible},
                                    smallVisible,
                                    {600, 570},
                                    {190, 229},
                                    {402, 576 - 229 - 6}},
                      PlacementCase{"TallerThanTheAreaKeepsItsTopInside",
                                    {{{0, 0}, {800, 200}}},
                                    std::nullopt,
                                    {400, 100},
                                    {190, 229},
                                    {202, 200 - 229 - 6}},
                      PlacementCase{"RightEdgeIsNotConsulted",
                                    {largeVisible},
                                    largeVisible,
                                    {2555, 700},
                                    {190, 167},
                                    {2357, 616.5}},
                      PlacementCase{"LargeNearTheLeftEdge",
                                    {largeVisible},
                                    largeVisible,
                                    {100, 1400},
                                    {190, 167},
                                    {108, 1410 - 167 - 6}},
                      PlacementCase{"SecondScreenHoldsThePointer",
                                    {largeVisible, secondVisible},
                                    largeVisible,
                                    {2600, 250},
                                    {190, 124},
                                    {2608, 206}},
                      PlacementCase{"OffEveryScreenUsesTheMainOne",
                                    {smallVisible},
                                    smallVisible,
                                    {600, -50},
                                    {190, 124},
                                    {402, 30}},
                      PlacementCase{
                          "NoScreenAtAll", {}, std::nullopt, {600, 400}, {190, 124}, {402, 338}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

TEST(PanelResizeTest, KeepsTheTopEdgeAndGrowsDownwards) {
    // Settings (167) to a scenes tab of 221: the top edge at 500 stays.
    const Rect settings{{300, 333}, {190, 167}};
    // The new origin is the old top less the new height, 500 - 221 = 279.
    const Rect grown = petControlPanelResizedFrame(settings, {190, 221}, {largeVisible});
    EXPECT_EQ(grown, (Rect{{300, 279}, {190, 221}}));
}

TEST(PanelResizeTest, StopsSixPointsAboveTheBottom) {
    const Rect low{{300, 30}, {190, 167}};
    // The top at 197 would put the origin at 197 - 221 = -24. The frame lies within both areas,
    // and the expected 30 comes from the first one's bottom at 24; the second would give 6.
    const Rect grown = petControlPanelResizedFrame(low, {190, 221}, {smallVisible, largeVisible});
    EXPECT_EQ(grown.origin.y, 30);
    EXPECT_EQ(grown.maxY(), 251) << "the bottom margin wins: the panel moves up";
}

TEST(PanelResizeTest, OffEveryScreenTheFrameStays) {
    const Rect away{{5000, 5000}, {190, 167}};
    // The top at 5167 is kept, 5167 - 124 = 5043, and no margin applies.
    EXPECT_EQ(petControlPanelResizedFrame(away, {190, 124}, {smallVisible}),
              (Rect{{5000, 5043}, {190, 124}}));
}

} // namespace
} // namespace velvo
