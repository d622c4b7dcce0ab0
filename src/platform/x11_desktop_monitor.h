#pragma once

// Watches the X11 desktop on a connection of its own, so that selecting root-window events
// never disturbs the toolkit's own event mask: the active window (_NET_ACTIVE_WINDOW), the
// user's idle time (MIT-SCREEN-SAVER), the pressed pointer buttons, and left and right presses
// and pointer motion anywhere on the desktop (XInput2 raw events, which reach every client that
// asks for them).

#include "platform/workspace.h"

#include <QObject>
#include <QPoint>
#include <QSocketNotifier>
#include <cstdint>
#include <memory>
#include <optional>

struct xcb_connection_t;

namespace velvo::platform {

class X11DesktopMonitor : public QObject {
    Q_OBJECT
public:
    // Connects only when the application runs on the xcb platform; otherwise every answer is
    // neutral.
    explicit X11DesktopMonitor(QObject* parent = nullptr);
    ~X11DesktopMonitor() override;

    bool isConnected() const { return connection_ != nullptr; }
    double secondsSinceLastInput();
    std::optional<RunningApplication> activeApplication();
    unsigned pressedMouseButtons();
    bool hasScreenSaverExtension() const { return hasScreenSaverExtension_; }
    // The X server is XWayland, a guest of a Wayland desktop whose native windows it never sees.
    bool isXWayland() const { return isXWayland_; }
    // On XWayland: the pointer rests on no X11 window, so it is over a native window (the
    // compositor hides the root window) and the position read is where it left X11 last.
    bool isPointerReadingStale();
    // Where the pointer is, in Qt's logical pixels (as QCursor::pos() gives it), and whether
    // the reading is stale (as isPointerReadingStale()), from one question on this connection;
    // none without a connection.
    struct PointerPosition {
        QPoint position;
        bool isStale = false;
    };
    std::optional<PointerPosition> queryPointer();
    // The server sends raw motion (XInput 2), so `pointerMoved` tells when the pointer moves.
    bool reportsPointerMotion() const { return connection_ && inputExtensionOpcode_ != 0; }

signals:
    // Another top-level window became active; `application` is absent for no window.
    void
    activeApplicationChanged(const std::optional<velvo::platform::RunningApplication>& application);
    // The right button went down somewhere on the desktop (our own windows included).
    void rightButtonPressed();
    // The left or right button went down somewhere on the desktop, at the server time `time`.
    void buttonPressed(velvo::platform::MouseButton button, std::uint32_t time);
    // The pointer moved somewhere on the desktop; once until queryPointer() asks where it is.
    void pointerMoved();

private:
    struct QueuedEvents;

    void drainEvents();
    // Events xcb read while it waited for an answer stay in its own queue, where the socket
    // notifier never sees them: they are kept for a drain posted at once. After the pointer
    // question with the sequence number `pointerQuestion`, raw motion the server sent before
    // it took the question is in the answer and is dropped.
    void keepQueuedEvents(std::optional<unsigned> pointerQuestion = std::nullopt);
    std::uint32_t activeWindow();
    std::uint32_t internAtom(const char* name);
    void selectRawInput();
    // Raw button presses always, raw motion when `motion`.
    void selectRawMotion(bool motion);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t activeWindowAtom_ = 0;
    std::uint32_t pidAtom_ = 0;
    std::uint32_t lastActiveWindow_ = 0;
    bool hasScreenSaverExtension_ = false;
    bool isXWayland_ = false;
    std::uint8_t inputExtensionOpcode_ = 0; // 0: no XInput2 raw events
    bool isMotionSelected_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QueuedEvents> queued_;
    bool drainPosted_ = false;
};

} // namespace velvo::platform
