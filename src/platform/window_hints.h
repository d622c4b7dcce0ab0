#pragma once

class QRect;
class QWindow;

namespace velvo::platform {

// True when the application runs on Qt's xcb platform with a connection to an X server.
bool hasX11Display();

// Keeps a borderless pet window above other windows, on every workspace, and out of the
// taskbar and pager (EWMH). Call it after setting the widget's flags (Qt::Tool |
// Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus); it works
// before and after the window is shown. Does nothing without an X11 display.
void applyFloatingPetWindowHints(QWindow* window);

// Call before the QApplication is created: in a Wayland session with XWayland available and
// no platform chosen, choose xcb, because Wayland does not let a window place itself.
void preferX11PlatformOnWayland();

} // namespace velvo::platform
