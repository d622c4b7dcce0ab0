#pragma once

// Bringing the pet window back onto a screen: where it goes (a pure rule over the screens'
// visible frames) and the real move of the window, which also puts it on top again.

#include "platform/geometry.h"
#include "platform/screens.h"

#include <optional>
#include <vector>

class QWidget;

namespace velvo {

struct RevealInput {
    platform::Rect frame;                            // the window's frame now
    std::vector<platform::Rect> screenVisibleFrames; // in the platform's screen order
    platform::Point pointer;
    std::optional<platform::Rect> preferredVisibleFrame;
    bool moveToPreferredScreen = false;
    std::optional<platform::Rect> mainVisibleFrame;
};

// The window's new origin; absent when there is no screen at all (the frame stays). Moving
// puts it in the target screen's lower right corner (28 points from the right, 24 above the
// bottom); otherwise the window is pushed just enough to lie inside the visible area. A window
// that is on some screen stays on the screen holding most of it.
std::optional<platform::Point> revealedWindowOrigin(const RevealInput& input);

// The area two rectangles share; 0 when they do not overlap.
double intersectionArea(const platform::Rect& a, const platform::Rect& b);

// Moves the window as revealedWindowOrigin says, shows it (restoring a minimised one) fully
// opaque, above other windows and on every workspace, without taking the focus.
void revealPetWindow(QWidget* window, std::optional<platform::Screen> preferredScreen,
                     bool moveToPreferredScreen);

} // namespace velvo
