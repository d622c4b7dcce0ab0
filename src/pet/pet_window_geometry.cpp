/*
 * Picks the screen and the square for a pet window by plain calculation on the screens and pointer
 * passed in. petWindowContentRect takes a visible frame, gets its side from petWindowSide and
 * places the square in the bottom-right corner.
 */
#include "pet/pet_window_geometry.h"

#include <algorithm>

namespace velvo {

platform::Rect petVisibleFrame(const std::vector<platform::Screen>& screens,
                               platform::Point pointer,
                               const std::optional<platform::Screen>& mainScreen) {
    for (const platform::Screen& screen : screens) {
        if (screen.visibleFrame.contains(pointer)) {
            return screen.visibleFrame;
        }
    }
    if (mainScreen) {
        return mainScreen->visibleFrame;
    }
    return fallbackPetVisibleFrame;
}

// The scale comes after the limits, so it can leave 230...300: a height of 1000 gives 340, cut to
// 300, and a scale of 1.5 makes it 450.
double petWindowSide(const platform::Rect& visibleFrame, double displayScale) {
    return std::min(std::max(0.34 * visibleFrame.height(), 230.0), 300.0) * displayScale;
}

// For the 1280 x 800 fallback frame at scale 1 the side is 272 and the origin (980, 24).
platform::Rect petWindowContentRect(const platform::Rect& visibleFrame, double displayScale) {
    const double side = petWindowSide(visibleFrame, displayScale);
    return {{visibleFrame.maxX() - side - 28, visibleFrame.minY() + 24}, {side, side}};
}

std::optional<platform::Screen>
preferredPetWindowScreen(const std::optional<platform::Screen>& libraryWindowScreen,
                         const std::vector<platform::Screen>& screens, platform::Point pointer,
                         const std::optional<platform::Screen>& petWindowScreen,
                         const std::optional<platform::Screen>& mainScreen) {
    if (libraryWindowScreen) {
        return libraryWindowScreen;
    }
    for (const platform::Screen& screen : screens) {
        if (screen.visibleFrame.contains(pointer)) {
            return screen;
        }
    }
    return petWindowScreen ? petWindowScreen : mainScreen;
}

} // namespace velvo
