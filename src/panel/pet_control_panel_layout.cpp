/*
 * Computes sizes and positions as plain numbers, without touching a window or widget. A tab's
 * height comes first; the content area, the scroll document and the footer are then derived from
 * that height, so they must be given the same value. Tile and button frames count from the scroll
 * document's corner, while the last two functions work in desktop coordinates with y pointing up.
 */
#include "panel/pet_control_panel_layout.h"

#include <algorithm>
#include <cmath>

namespace velvo {
namespace {

constexpr double contentWidth = 170;
constexpr double actionRowPitch = 35;
constexpr double actionTileHeight = 31;
constexpr double sceneRowPitch = 66;
constexpr double sceneButtonHeight = 62;
constexpr double screenMargin = 6;
constexpr double pointerGap = 8;

// Rounds up for n of zero or more and a positive d: 7 items in rows of 3 give (7 + 2) / 3 = 3
// rows, and 0 items give 0.
int ceilDiv(int n, int d) {
    return (n + d - 1) / d;
}

// Strict comparisons: frames that merely touch along an edge do not overlap, nor does an empty
// one.
bool intersects(const platform::Rect& a, const platform::Rect& b) {
    return !a.isEmpty() && !b.isEmpty() && a.minX() < b.maxX() && b.minX() < a.maxX() &&
           a.minY() < b.maxY() && b.minY() < a.maxY();
}

} // namespace

double petControlPanelHeight(PetControlTab tab, int itemCount) {
    switch (tab) {
    case PetControlTab::actions:
        // Room for one to four rows: 7 actions need 3 rows, so 89 + 105 = 194. No actions still
        // get one row's height, 124, and from 10 on it stays at 229.
        return 89 + actionRowPitch * std::clamp(ceilDiv(std::max(itemCount, 0), 3), 1, 4);
    case PetControlTab::scenes:
        return itemCount <= 2 ? 155 : 221;
    case PetControlTab::settings:
        return 167;
    }
    return 167;
}

// Of the 93, 61 lie above the area and 32 below it, which ends it 4 points above the footer row.
// At height 229 this leaves 136, exactly four action rows without the gap after the last.
QRectF petControlContentArea(double panelHeight) {
    return {10, 61, contentWidth, panelHeight - 93};
}

// A tile is 54 wide with gaps of 4, so position 4 (column 1, row 1) sits at (58, 35).
QRectF petControlActionTileFrame(int position) {
    const double tile = (contentWidth - 8) / 3;
    return {(tile + 4) * (position % 3), (position / 3) * actionRowPitch, tile, actionTileHeight};
}

QRectF petControlSceneButtonFrame(int position) {
    const double button = (contentWidth - 4) / 2;
    return {(button + 4) * (position % 2), (position / 2) * sceneRowPitch, button,
            sceneButtonHeight};
}

double petControlActionDocumentHeight(int itemCount, double panelHeight) {
    // The 4 taken off is the gap below the last row: 13 actions give 5 x 35 - 4 = 171.
    return std::max(ceilDiv(itemCount, 3) * actionRowPitch - 4, panelHeight - 93);
}

double petControlSceneDocumentHeight(int itemCount, double panelHeight) {
    const int rows = std::max(ceilDiv(itemCount, 2), 1);
    return std::max(rows * sceneRowPitch - 4, panelHeight - 93);
}

bool petControlActionsScroll(int itemCount) {
    // Twelve is four full rows of three, the most that the panel's height grows for.
    return itemCount > 12;
}

bool petControlScenesScroll(int itemCount) {
    return itemCount > 4;
}

double petControlFooterTop(double panelHeight) {
    return panelHeight - 28;
}

platform::Point petControlPanelOrigin(platform::Point pointer, platform::Size size,
                                      const std::vector<platform::Rect>& visibleFrames,
                                      std::optional<platform::Rect> mainVisibleFrame) {
    platform::Rect area{{0, 0}, {1280, 800}};
    const auto holding = std::find_if(visibleFrames.begin(), visibleFrames.end(),
                                      [&](const platform::Rect& r) { return r.contains(pointer); });
    if (holding != visibleFrames.end()) {
        area = *holding;
    } else if (mainVisibleFrame) {
        area = *mainVisibleFrame;
    }
    // With the pointer at x = 100 and a width of 190, the left side would start at -98, so the
    // panel opens at 108 instead.
    double x = pointer.x - size.width - pointerGap;
    if (x < area.minX() + screenMargin) {
        x = pointer.x + pointerGap;
    }
    double y = pointer.y - size.height / 2;
    y = std::max(y, area.minY() + screenMargin);
    // The upper limit is applied last, so a panel taller than the area keeps its top edge inside
    // and runs out at the bottom.
    y = std::min(y, area.maxY() - size.height - screenMargin);
    return {x, y};
}

platform::Rect petControlPanelResizedFrame(platform::Rect current, platform::Size size,
                                           const std::vector<platform::Rect>& visibleFrames) {
    // With y pointing up, keeping the top edge means moving the origin: from y = 300 and height
    // 194 to height 167, the top stays at 494 and the origin becomes 327.
    platform::Rect frame{{current.minX(), current.maxY() - size.height}, size};
    for (const platform::Rect& visible : visibleFrames) {
        if (intersects(visible, frame)) {
            frame.origin.y = std::max(frame.origin.y, visible.minY() + screenMargin);
            frame.origin.y = std::min(visible.maxY() - size.height - screenMargin, frame.origin.y);
            break;
        }
    }
    return frame;
}

} // namespace velvo
