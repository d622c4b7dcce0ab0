// Where a new pet window goes: the screen the user is working on and the bottom-right corner of
// its visible frame. Points, y up.
#pragma once

#include "platform/geometry.h"
#include "platform/screens.h"

#include <optional>
#include <vector>

namespace velvo {

// The frame used when there is no screen at all.
inline constexpr platform::Rect fallbackPetVisibleFrame{{0, 0}, {1280, 800}};

// The visible frame of the first screen, in list order, whose visible frame holds the pointer;
// else the main screen's; else the fixed 1280 x 800 frame.
platform::Rect petVisibleFrame(const std::vector<platform::Screen>& screens,
                               platform::Point pointer,
                               const std::optional<platform::Screen>& mainScreen);

// The side of the square window: 0.34 of the visible height kept within 230...300, then times
// the display scale.
double petWindowSide(const platform::Rect& visibleFrame, double displayScale);

// The window's content rectangle: 28 points from the right edge, 24 above the bottom.
platform::Rect petWindowContentRect(const platform::Rect& visibleFrame, double displayScale);

// The screen a pet window is brought forward on: the library window's screen when it is on one;
// else the first screen whose visible frame holds the pointer; else the pet window's screen;
// else the main screen (possibly none).
std::optional<platform::Screen>
preferredPetWindowScreen(const std::optional<platform::Screen>& libraryWindowScreen,
                         const std::vector<platform::Screen>& screens, platform::Point pointer,
                         const std::optional<platform::Screen>& petWindowScreen,
                         const std::optional<platform::Screen>& mainScreen);

} // namespace velvo
