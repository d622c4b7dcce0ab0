// Gaze tracking: while the pet rests it turns towards the pointer, moving a fractional frame
// position of its gaze action smoothly along the ring of directions.
#include "pet/gaze_rules.h"
#include "pet/pet_image_view.h"
#include "pet/pet_view.h"
#include "pet/pet_workspace.h"
#include "pet/playback_rules.h"

#include <cmath>

namespace velvo {

void PetView::updateGazeTracking(double deltaTime) {
    if (!gazeTracking) {
        return;
    }
    const auto gaze = sequences.find(gazeTracking->action);
    if (gaze == sequences.end()) {
        return;
    }
    // Before reading the pointer: nothing to do while the pet does something else.
    if (currentAction != idleActionID || now() < gazeOverrideSuppressedUntil ||
        dragStartScreenPoint || statusItem) {
        return;
    }
    // Over a window the desktop does not show us, the reading is where the pointer was: hold.
    if (petWorkspace().pointerReading() == platform::PointerReading::Stale) {
        return;
    }
    const platform::Point pointer = petWorkspace().pointerLocation();
    const std::optional<platform::Rect> windowFrame = petWindowFrame();
    const int frameCount = static_cast<int>(gaze->second.frames->frameCount());

    if (lastGazeCursor == pointer && lastGazeWindowFrame == windowFrame && lastGazeTargetFrame &&
        gazeFramePosition &&
        std::abs(gazeRingDelta(*gazeFramePosition, *lastGazeTargetFrame, frameCount)) < 0.01) {
        return;
    }
    const std::optional<platform::Point> anchor = gazeAnchorOnScreen();
    if (!anchor) {
        return;
    }
    const double dx =
        gazeTracking->invertX.value_or(false) ? anchor->x - pointer.x : pointer.x - anchor->x;
    const double dy =
        gazeTracking->invertY.value_or(false) ? anchor->y - pointer.y : pointer.y - anchor->y;
    const double radius =
        gazeDeadZoneFraction(gazeTracking->deadZone) * std::max(width(), height());
    if (std::hypot(dx, dy) <= radius) {
        lastGazeCursor = pointer;
        lastGazeWindowFrame = windowFrame;
        return;
    }
    const std::string direction = gazeDirection(dx, dy);
    const auto entry = gazeTracking->directionFrames.find(direction);
    if (entry == gazeTracking->directionFrames.end()) {
        return;
    }
    lastGazeCursor = pointer;
    lastGazeWindowFrame = windowFrame;
    lastGazeTargetFrame = static_cast<double>(entry->second);
    if (RenderLog* log = renderLogHandle()) {
        log->write(gazeInputLogLine(secondsSince1970(now()), pointer.x, pointer.y, anchor->x,
                                    anchor->y, dx, dy, direction, entry->second));
    }
    const auto move =
        moveGazeFrame(gazeFramePosition, static_cast<double>(entry->second), frameCount, deltaTime);
    if (!move) {
        return;
    }
    if (gazeFramePosition != move->position) {
        // The eyes are still turning: keep ticking at every refresh.
        noteTickActivity();
    }
    gazeFramePosition = move->position;
    if (move->renderSource) {
        renderCurrentFrame(*move->renderSource);
    }
}

std::optional<platform::Point> PetView::gazeAnchorOnScreen() const {
    if (!gazeTracking || imageView->image().isNull() || !petWindow()) {
        return std::nullopt;
    }
    const QSizeF imageSize = imageView->image().deviceIndependentSize();
    const QRect bounds = imageView->rect();
    const auto inImageView =
        gazeAnchorInImageView(bounds.width(), bounds.height(), imageSize.width(),
                              imageSize.height(), gazeTracking->anchor.x, gazeTracking->anchor.y);
    if (!inImageView) {
        return std::nullopt;
    }
    // The rule works with y up; the widget's y runs down.
    const QPointF local(inImageView->x, bounds.height() - inImageView->y);
    return platform::fromQtPoint(QPointF(imageView->mapToGlobal(local)));
}

} // namespace velvo
