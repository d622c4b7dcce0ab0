/*
 * Collects the window's frame, the screens' visible frames and the pointer into a RevealInput,
 * lets a pure function pick a screen and an origin, and then applies that origin to the widget.
 * The choice touches no widget, so it can be run on plain rectangles. The window is moved before
 * it is restored, made opaque and shown, and it is still shown when no origin can be found.
 */
#include "pet/reveal_pet_window.h"

#include "platform/window_hints.h"

#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace velvo {

double intersectionArea(const platform::Rect& a, const platform::Rect& b) {
    if (a.isEmpty() || b.isEmpty()) {
        return 0;
    }
    // The overlap is negative when the rectangles lie apart: spans 0 to 10 and 20 to 30 give 10 -
    // 20 = -10. Both sides are tested below because two negative sides would multiply to a
    // positive area.
    const double width = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double height = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    return width > 0 && height > 0 ? width * height : 0;
}

std::optional<platform::Point> revealedWindowOrigin(const RevealInput& input) {
    const platform::Rect& frame = input.frame;
    std::optional<platform::Rect> pointerScreen;
    for (const platform::Rect& visible : input.screenVisibleFrames) {
        if (visible.contains(input.pointer)) {
            pointerScreen = visible;
            break;
        }
    }
    std::optional<platform::Rect> bestScreen;
    double bestArea = 0;
    for (const platform::Rect& visible : input.screenVisibleFrames) {
        const double area = intersectionArea(visible, frame);
        // The first screen is taken even with no overlap, so only bestArea tells whether the
        // window is on a screen. The strict comparison lets the earlier screen win a tie.
        if (!bestScreen || area > bestArea) {
            bestScreen = visible;
            bestArea = area;
        }
    }
    const bool onScreen = bestScreen && bestArea > 0;

    std::optional<platform::Rect> target;
    if (input.moveToPreferredScreen && input.preferredVisibleFrame) {
        target = input.preferredVisibleFrame;
    } else if (onScreen) {
        target = bestScreen;
    } else if (input.preferredVisibleFrame) {
        target = input.preferredVisibleFrame;
    } else if (pointerScreen) {
        target = pointerScreen;
    } else {
        target = input.mainVisibleFrame;
    }
    if (!target) {
        return std::nullopt;
    }

    const platform::Rect& v = *target;
    const double w = frame.width();
    const double h = frame.height();
    // A window wider than the screen would make maxX - w fall left of the screen, so the limit is
    // raised to minX and the left edge stays visible. For a screen from 0 to 1000 and a width of
    // 1200, the limit is 0, not -200.
    const double highestX = std::max(v.minX(), v.maxX() - w);
    const double highestY = std::max(v.minY(), v.maxY() - h);
    if (input.moveToPreferredScreen) {
        return platform::Point{std::min(highestX, std::max(v.maxX() - w - 28, v.minX())),
                               std::min(highestY, std::max(v.minY() + 24, v.minY()))};
    }
    return platform::Point{std::min(highestX, std::max(frame.minX(), v.minX())),
                           std::min(highestY, std::max(frame.minY(), v.minY()))};
}

void revealPetWindow(QWidget* window, std::optional<platform::Screen> preferredScreen,
                     bool moveToPreferredScreen) {
    if (!window) {
        return;
    }
    RevealInput input;
    input.frame = platform::fromQtRect(QRectF(window->frameGeometry()));
    for (const platform::Screen& screen : platform::allScreens()) {
        input.screenVisibleFrames.push_back(screen.visibleFrame);
    }
    input.pointer = platform::mouseLocation();
    if (preferredScreen) {
        input.preferredVisibleFrame = preferredScreen->visibleFrame;
    }
    input.moveToPreferredScreen = moveToPreferredScreen;
    if (auto main = platform::mainScreen()) {
        input.mainVisibleFrame = main->visibleFrame;
    }
    if (auto origin = revealedWindowOrigin(input)) {
        // The whole rectangle is converted, not just the origin, because the origin here is the
        // bottom left while Qt places a window by its top left, which depends on the height.
        platform::Rect moved = input.frame;
        moved.origin = *origin;
        window->move(platform::toQtRect(moved).topLeft());
    }
    if (window->isMinimized()) {
        window->showNormal();
    }
    window->setWindowOpacity(1.0);
    // The native window must exist before the hints can be set on it.
    window->winId();
    platform::applyFloatingPetWindowHints(window->windowHandle());
    window->show();
    window->raise();
    window->update();
}

} // namespace velvo
