// The pet window as behaviour, input and scenes see it: its frame in screen points (y up) and
// the screen it is on.
#include "pet/pet_view.h"
#include "pet/reveal_pet_window.h"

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
    if (exactPetWindowFrame && platform::toQtRect(*exactPetWindowFrame) == actual) {
        return exactPetWindowFrame;
    }
    return platform::fromQtRect(QRectF(actual));
}

void PetView::setPetWindowFrame(const platform::Rect& frame) {
    if (QWidget* top = petWindow()) {
        exactPetWindowFrame = frame;
        top->setGeometry(platform::toQtRect(frame));
    }
}

void PetView::setPetWindowOrigin(platform::Point origin) {
    if (auto frame = petWindowFrame()) {
        frame->origin = origin;
        exactPetWindowFrame = frame;
        petWindow()->setGeometry(platform::toQtRect(*frame));
    }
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
