// The pet window as behaviour, input and scenes see it: its frame in screen points (y up) and
// the screen it is on.
#include "pet/pet_view.h"
#include "pet/reveal_pet_window.h"

#include "platform/window_move.h"

#include <algorithm>

namespace velvo {

QWidget* PetView::petWindow() const {
    QWidget* top = window();
    return top == this ? nullptr : top;
}

std::optional<platform::Rect> PetView::petWindowFrame() const {
    QWidget* top = petWindow();
    if (!top) {
        return std::nullopt;
    }
    // The window's own rectangle, not its frame's: the pet window has no decorations, and
    // the frame extents the toolkit reads from a reparenting window manager can be those of a
    // frame not yet sized (a drag then jumped by the window's height).
    const QRect actual = top->geometry();
    if (exactPetWindowFrame) {
        if (platform::toQtRect(*exactPetWindowFrame) == actual) {
            directMovesInFlight_.clear();
            return exactPetWindowFrame;
        }
        // Moved directly, and the server has not yet reported every step to the toolkit.
        if (std::find(directMovesInFlight_.begin(), directMovesInFlight_.end(), actual) !=
            directMovesInFlight_.end()) {
            return exactPetWindowFrame;
        }
    }
    directMovesInFlight_.clear();
    return platform::fromQtRect(QRectF(actual));
}

void PetView::setPetWindowFrame(const platform::Rect& frame) {
    if (QWidget* top = petWindow()) {
        exactPetWindowFrame = frame;
        directMovesInFlight_.clear();
        top->setGeometry(platform::toQtRect(frame));
    }
}

void PetView::setPetWindowOrigin(platform::Point origin) {
    auto frame = petWindowFrame();
    if (!frame) {
        return;
    }
    QWidget* top = petWindow();
    const QRect from = platform::toQtRect(*frame);
    frame->origin = origin;
    const QRect to = platform::toQtRect(*frame);
    exactPetWindowFrame = frame;
    if (to == from) {
        return;
    }
    // A move alone (a walk's or a drag's step) goes to the server as a move and nothing more;
    // until the server reports it, the toolkit still gives one of the places before it.
    if (top->isVisible() && top->geometry().size() == to.size() &&
        platform::moveWindowDirectly(top->windowHandle(), to.topLeft())) {
        if (directMovesInFlight_.empty()) {
            directMovesInFlight_.push_back(top->geometry());
        }
        directMovesInFlight_.push_back(to);
        // A server that never answers must not let the list grow: then only the newest count.
        if (directMovesInFlight_.size() > maximumDirectMovesInFlight) {
            directMovesInFlight_.erase(directMovesInFlight_.begin());
        }
        return;
    }
    directMovesInFlight_.clear();
    top->setGeometry(to);
}

std::optional<platform::Screen> PetView::petWindowScreen() const {
    if (const auto frame = petWindowFrame()) {
        std::optional<platform::Screen> best;
        double bestArea = 0;
        for (const platform::Screen& screen : platform::allScreens()) {
            const double area = intersectionArea(screen.frame, *frame);
            if (area > bestArea) {
                best = screen;
                bestArea = area;
            }
        }
        if (best) {
            return best;
        }
    }
    return platform::mainScreen();
}

} // namespace velvo
