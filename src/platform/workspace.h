#pragma once

// What the pet learns of the user's desktop: seconds since the last input, the frontmost
// application and its changes, waking from sleep, screens waking, the session becoming active
// again, power saving, the pressed mouse buttons and the pointer. Each source may be missing on a
// given desktop (no X11, no D-Bus service); a missing source answers neutrally and stays silent.

#include "platform/geometry.h"
#include "platform/screens.h"

#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace velvo::platform {

struct RunningApplication {
    // The window's class (WM_CLASS), which names the application the way a desktop file does.
    std::optional<std::string> desktopID;
    // The window's title-independent name, when the class is absent.
    std::optional<std::string> name;
    pid_t pid = 0;
};

enum class MouseButton { left, right };
enum class PointerReading { Current, Stale };
// How the workspace learns that the pointer moved: from the desktop's motion events, or not at
// all, so that whoever needs the position must ask for it again and again.
enum class PointerMotionReports { none, events };

class Workspace : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Workspace() override = default;

    // Seconds since the last keyboard or pointer input of any kind, 0 when unknown.
    virtual double secondsSinceLastInput() = 0;
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // The "power-saver" power profile is active.
    virtual bool isLowPowerModeEnabled() = 0;
    // A bit per pressed pointer button (bit 0 = left), anywhere on the desktop.
    virtual unsigned pressedMouseButtons() = 0;
    // Whether the pointer position read now is where the pointer is. On a Wayland desktop an
    // X11 client sees the pointer only over X11 windows; elsewhere the position stays where it
    // left them.
    virtual PointerReading pointerReading() { return PointerReading::Current; }
    virtual PointerMotionReports pointerMotionReports() { return PointerMotionReports::none; }
    // Where the pointer is, in screen points (y up). Where motion is reported, the desktop is
    // asked once after each report of motion and the answer is kept while the pointer rests;
    // `pointerReading()` comes from the same answer.
    virtual Point pointerLocation() { return mouseLocation(); }
    // The toolkit saw the pointer at `location` over one of our own windows (perhaps put there
    // by a warp, which sends no raw motion). While it stays there the toolkit's reports are where
    // it is, and the desktop is not asked.
    virtual void noteToolkitPointerMotion(Point /*location*/) {}
    // The pointer left our windows, or the toolkit may stop reporting it (a popup took it): the
    // next read asks the desktop again.
    virtual void noteToolkitPointerLeft() {}

signals:
    void applicationActivated(const velvo::platform::RunningApplication& application);
    void didWake();
    void screensDidWake();
    void sessionDidBecomeActive();
    // The right button went down anywhere on the desktop, our own windows included.
    void rightMouseDown();
    // The left or right button went down anywhere on the desktop, our own windows included.
    // `serverTime` is the X server's time of the press, which the toolkit's own event for a press
    // on one of our windows carries too, so the two reports of one press can be told apart.
    void mouseButtonDown(velvo::platform::MouseButton button, unsigned long serverTime);
    // The pointer moved somewhere on the desktop since its position was last read. Sent once
    // until the position is read again, so a burst of motion costs one report.
    void pointerMoved();
};

// The desktop's own sources (X11 and D-Bus). Shared by every pet view of the process; created
// on first use on the main thread.
Workspace& systemWorkspace();

} // namespace velvo::platform

Q_DECLARE_METATYPE(velvo::platform::RunningApplication)
Q_DECLARE_METATYPE(velvo::platform::MouseButton)
