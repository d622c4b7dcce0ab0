// The control panel's measurements: its height per tab and item count, where each control
// sits (in the panel's own coordinates: points, origin top-left, y down), and where the panel
// goes on screen (desktop points, origin bottom-left, y up).
#pragma once

#include "platform/geometry.h"

#include <QRectF>
#include <optional>
#include <vector>

namespace velvo {

enum class PetControlTab { actions = 0, scenes = 1, settings = 2 };

inline constexpr double petControlPanelWidth = 190;
// The first rendering waits this long after the right click, so the press that opened the
// panel is over before it appears.
inline constexpr int petControlPanelShowDelayMilliseconds = 80;

// n is the number of items of the tab (ignored for settings).
double petControlPanelHeight(PetControlTab tab, int itemCount);

// The area below the tab bar that holds the tab's content.
QRectF petControlContentArea(double panelHeight);

// Action tiles, three per row, and scene buttons, two per row, inside the scroll document.
QRectF petControlActionTileFrame(int position);
QRectF petControlSceneButtonFrame(int position);
// The scroll document's height (at least the content area's).
double petControlActionDocumentHeight(int itemCount, double panelHeight);
double petControlSceneDocumentHeight(int itemCount, double panelHeight);
// Whether the tab shows a vertical scroller.
bool petControlActionsScroll(int itemCount);
bool petControlScenesScroll(int itemCount);

// The top of the footer row.
double petControlFooterTop(double panelHeight);

// Where the panel opens for a pointer at `pointer`: left of it, else right of it when the left
// side would come closer than 6 points to the area's left edge; vertically centred on it and
// kept 6 points inside the area. The area is the first visible frame holding the pointer, else
// the main screen's, else 1280 x 800 at the origin.
platform::Point petControlPanelOrigin(platform::Point pointer, platform::Size size,
                                      const std::vector<platform::Rect>& visibleFrames,
                                      std::optional<platform::Rect> mainVisibleFrame);

// The frame after the panel asked for a new size: the left and top edges stay, then the
// bottom and top are kept 6 points inside the first visible frame the new frame overlaps.
platform::Rect petControlPanelResizedFrame(platform::Rect current, platform::Size size,
                                           const std::vector<platform::Rect>& visibleFrames);

} // namespace velvo
