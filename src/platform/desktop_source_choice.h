#pragma once

// Which of the desktop's sources serves each of the pet's questions. Every desktop offers a
// different subset; the first source in the order of preference that answers at start-up is
// kept for the life of the process.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velvo::platform {

enum class IdleTimeSource {
    MutterIdleMonitor,  // GNOME: idle and active watches over D-Bus
    ScreenSaverService, // KDE: the screensaver's GetSessionIdleTime
    WaylandIdleNotify,  // the compositor's ext-idle-notify-v1
    KdeWaylandIdle,     // KWin's older org_kde_kwin_idle
    XScreenSaver,       // the X server's MIT-SCREEN-SAVER extension
};

enum class FrontmostApplicationSource {
    X11ActiveWindow,      // a full X11 desktop: _NET_ACTIVE_WINDOW
    WlrForeignToplevel,   // wlroots compositors: the toplevel list's activated state
    KWinScript,           // KWin: a script reporting activations back over D-Bus
    XWaylandActiveWindow, // a Wayland desktop's _NET_ACTIVE_WINDOW, which sees X11 windows only
};

enum class PointerSource {
    X11,
    XWayland, // held over native windows, where the reading is stale
};

// The source the pet reads of an interface; absent when none answers.
std::optional<IdleTimeSource>
chooseIdleTimeSource(const std::function<bool(IdleTimeSource)>& answers);
std::optional<FrontmostApplicationSource>
chooseFrontmostApplicationSource(const std::function<bool(FrontmostApplicationSource)>& answers);

std::string_view sourceName(IdleTimeSource source);
std::string_view sourceName(FrontmostApplicationSource source);

// The start-up log line naming the source of each interface.
std::string desktopSourcesLogLine(std::optional<IdleTimeSource> idle,
                                  std::optional<FrontmostApplicationSource> frontmost,
                                  std::optional<PointerSource> pointer);

// Seconds since the last input, kept from idle and resume notifications rather than asked for.
// A notification that the user has been idle for the threshold places the last input that long
// before it; after a resume, until the next idle notification, the idle time is below the
// threshold and reads as 0.
class IdleNotificationClock {
public:
    explicit IdleNotificationClock(double threshold) : threshold_(threshold) {}

    double threshold() const { return threshold_; }
    // The idle time read once at start-up, where the source can tell.
    void start(double now, double idleSeconds);
    void idled(double now);
    void resumed();
    bool isIdle() const { return state_ == State::Idle; }
    double secondsSinceLastInput(double now) const;

private:
    enum class State { Active, Idle };
    double threshold_;
    State state_ = State::Active;
    double lastInputAt_ = 0;
};

} // namespace velvo::platform
