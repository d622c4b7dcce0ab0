// Pointer input: a click makes the pet react (five within 12 s: propose), pressing and dragging
// picks it up and moves the window, or the pet inside its scene, and releasing sets it down.
// The pointer resting on the pet feeds the petting. Positions are always the global cursor's,
// in screen points, not the event's.
#include "pet/pet_image_view.h"
#include "pet/pet_view.h"
#include "pet/pet_workspace.h"
#include "pet/playback_rules.h"
#include "pet/scene_geometry.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

namespace velvo {

namespace {

// Where a pointer event says the pointer is, in whole pixels as the desktop reports it (with a
// fractional scale the toolkit's own position has fractions the desktop's answers do not).
platform::Point toolkitPointer(const QSinglePointEvent& event) {
    return platform::fromQtPoint(QPointF(event.globalPosition().toPoint()));
}

} // namespace

void PetView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    isMouseInside = true;
    hoverStationarySince = now();
    lastHoverPointer = toolkitPointer(*event);
    petWorkspace().noteToolkitPointerMotion(*lastHoverPointer);
    noteTickActivity();
    updateTickPacingAfterInput();
}

void PetView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // A press keeps the pointer grabbed by the view; leaving then ends with the release.
    isMouseInside = false;
    hoverStationarySince.reset();
    lastHoverPointer.reset();
    petWorkspace().noteToolkitPointerLeft();
    updateTickPacingAfterInput();
}

void PetView::pointerMoved(platform::Point pointer) {
    // A window that walks under a resting pointer makes the toolkit report movement; only the
    // pointer moving counts.
    if (isMouseInside && lastHoverPointer == pointer) {
        return;
    }
    isMouseInside = true;
    hoverStationarySince = now();
    lastHoverPointer = pointer;
    noteTickActivity();
    updateTickPacingAfterInput();
}

void PetView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        presentContextMenu(platform::mouseLocation());
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    hoverStationarySince.reset();
    if (currentAction == walkActionID) {
        walkTargetX.reset();
        play(std::string(idleActionID), false);
    }
    isDraggingPetInScene =
        activeSceneIndex.has_value() && imageView->geometry().contains(event->position().toPoint());
    dragStartPetOffset = scenePetOffset;
    dragStartScreenPoint = platform::mouseLocation();
    if (const auto frame = petWindowFrame()) {
        dragStartWindowOrigin = frame->origin;
    } else {
        dragStartWindowOrigin.reset();
    }
    didDrag = false;
    updateTickPacingAfterInput();
}

void PetView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    // Pressed or not, the window that has the pointer hears every move of it.
    const platform::Point global = toolkitPointer(*event);
    petWorkspace().noteToolkitPointerMotion(global);
    if (!(event->buttons() & Qt::LeftButton) || !dragStartScreenPoint) {
        pointerMoved(global);
        return;
    }
    noteTickActivity();
    const platform::Point start = *dragStartScreenPoint;
    const platform::Point pointer = platform::mouseLocation();
    const double dx = pointer.x - start.x;
    const double dy = pointer.y - start.y;
    if (isDraggingPetInScene) {
        if (!didDrag && exceedsDragThreshold(dx, dy, sceneDragThreshold)) {
            didDrag = true;
            if (sequences.count("pickup")) {
                play("pickup", true);
            }
        }
        // The pet follows from the first movement, below the threshold too.
        if (const auto offset = draggedScenePetOffset(dragStartPetOffset, start, pointer,
                                                      {double(width()), double(height())})) {
            scenePetOffset = *offset;
            layoutSceneAndPet();
        }
        return;
    }
    if (!petWindow() || !dragStartWindowOrigin) {
        return;
    }
    if (!didDrag) {
        if (!exceedsDragThreshold(dx, dy, windowDragThreshold)) {
            return;
        }
        didDrag = true;
        if (sequences.count("pickup")) {
            play("pickup", true);
        }
    }
    setPetWindowOrigin({dragStartWindowOrigin->x + dx, dragStartWindowOrigin->y + dy});
}

void PetView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (!dragStartScreenPoint) {
        return;
    }
    const auto setDown = [this] {
        if (sequences.count("land")) {
            play("land", true);
        } else if (currentAction == "pickup") {
            play(std::string(idleActionID), false);
        }
    };
    if (isDraggingPetInScene) {
        isDraggingPetInScene = false;
        if (didDrag) {
            persistScenePetPlacement();
            setDown();
        } else {
            play("react", true);
        }
        didDrag = false;
        dragStartScreenPoint.reset();
        dragStartWindowOrigin.reset();
        return;
    }
    if (!didDrag) {
        play(consumeTapTowardsTheater() ? "propose" : "react", true);
    } else {
        setDown();
    }
    didDrag = false;
    dragStartScreenPoint.reset();
    dragStartWindowOrigin.reset();
    const bool inside = rect().contains(mapFromGlobal(QCursor::pos()));
    isMouseInside = inside;
    if (inside) {
        hoverStationarySince = now();
        lastHoverPointer = platform::mouseLocation();
    }
    // The petting of a pointer resting where it let go is waited for from now.
    updateTickPacingAfterInput();
}

bool PetView::consumeTapTowardsTheater() {
    return recentTapTimes.consumeTap(secondsSince1970(now()), sequences.count("propose") > 0);
}

void PetView::handleDesktopRightPress() {
    const double pressedAt = uptime();
    QPointer<PetView> weakView(this);
    // The window's own report of the same press may come a little later; decide once it had
    // its chance.
    QTimer::singleShot(static_cast<int>(OwnPointerPressLog::settleDelay * 1000), this,
                       [weakView, pressedAt] {
                           if (!weakView || weakView->ownRightPresses.isEchoOfOwnPress(pressedAt)) {
                               return;
                           }
                           QWidget* top = weakView->petWindow();
                           const auto frame = weakView->petWindowFrame();
                           if (!top || !top->isVisible() || !frame ||
                               !frame->contains(platform::mouseLocation())) {
                               return;
                           }
                           weakView->presentContextMenu(platform::mouseLocation());
                       });
}

} // namespace velvo
