#pragma once

// A workspace whose answers and notifications a test sets by hand.

#include "platform/workspace.h"

namespace velvo::testing {

class FakeWorkspace : public platform::Workspace {
public:
    double idleSeconds = 0;
    std::optional<platform::RunningApplication> frontmost;
    bool lowPower = false;
    unsigned buttons = 0;
    platform::PointerReading pointer = platform::PointerReading::Current;
    // Whether motion is reported (movePointerTo); without it every read asks the "desktop".
    platform::PointerMotionReports motionReports = platform::PointerMotionReports::none;
    // Where the pointer is; none: wherever Qt's cursor was put.
    std::optional<platform::Point> pointerAt;
    // How often the position was asked of the desktop (not answered from what was kept).
    int pointerQueries = 0;

    double secondsSinceLastInput() override { return idleSeconds; }
    std::optional<platform::RunningApplication> frontmostApplication() override {
        return frontmost;
    }
    bool isLowPowerModeEnabled() override { return lowPower; }
    unsigned pressedMouseButtons() override { return buttons; }
    platform::PointerReading pointerReading() override { return pointer; }
    platform::PointerMotionReports pointerMotionReports() override { return motionReports; }
    platform::Point pointerLocation() override {
        if (motionReports == platform::PointerMotionReports::none || !pointerKnown_) {
            ++pointerQueries;
            pointerKnown_ = true;
            keptPointer_ = pointerAt ? *pointerAt : platform::mouseLocation();
        }
        return keptPointer_;
    }

    // Like the desktop's workspace where motion is reported: over our own window the toolkit's
    // reports are the position, and the desktop's reports of the same motion are not heard.
    void noteToolkitPointerMotion(platform::Point location) override {
        if (motionReports == platform::PointerMotionReports::none) {
            return;
        }
        toolkitTracksPointer_ = true;
        pointerKnown_ = true;
        keptPointer_ = location;
    }
    void noteToolkitPointerLeft() override {
        if (!toolkitTracksPointer_) {
            return;
        }
        toolkitTracksPointer_ = false;
        if (pointerKnown_) {
            pointerKnown_ = false;
            emit pointerMoved();
        }
    }

    // Puts the pointer at `point` and, like the desktop, reports the motion once until the
    // position is read again. Reporting without moving is what the desktop does for a pointer
    // pushed against the screen's edge.
    void movePointerTo(platform::Point point) {
        pointerAt = point;
        reportMotion();
    }
    void reportMotion() {
        if (motionReports == platform::PointerMotionReports::events && pointerKnown_ &&
            !toolkitTracksPointer_) {
            pointerKnown_ = false;
            emit pointerMoved();
        }
    }

    void activate(platform::RunningApplication application) {
        frontmost = application;
        emit applicationActivated(application);
    }

private:
    bool pointerKnown_ = false;
    bool toolkitTracksPointer_ = false;
    platform::Point keptPointer_;
};

} // namespace velvo::testing
