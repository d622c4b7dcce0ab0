/*
 * Picks the first desktop source that answers from a fixed order of preference, names the choices
 * for the log, and keeps an idle clock driven by notifications. The choosing functions know
 * nothing of the desktop themselves: the caller supplies the probe. The clock holds a state and
 * the time of the last input, and takes the current time as an argument, so callers must pass
 * readings of one and the same clock to all its methods.
 */
#include "platform/desktop_source_choice.h"

#include <algorithm>
#include <array>
#include <string>

namespace velvo::platform {

namespace {

// The order is the preference: D-Bus services, then Wayland protocols, then the X server.
constexpr std::array idleOrder = {
    IdleTimeSource::MutterIdleMonitor, IdleTimeSource::ScreenSaverService,
    IdleTimeSource::WaylandIdleNotify, IdleTimeSource::KdeWaylandIdle,
    IdleTimeSource::XScreenSaver,
};

// A complete X11 desktop first; on a Wayland desktop the compositor's own lists, and the
// X11 reading, which misses every native window, only when nothing better answers.
constexpr std::array frontmostOrder = {
    FrontmostApplicationSource::X11ActiveWindow,
    FrontmostApplicationSource::WlrForeignToplevel,
    FrontmostApplicationSource::KWinScript,
    FrontmostApplicationSource::XWaylandActiveWindow,
};

// Probes run in order and stop at the first success, so sources further down are not touched. When
// none answers the result is empty.
template <typename Source, std::size_t N>
std::optional<Source> firstAnswering(const std::array<Source, N>& order,
                                     const std::function<bool(Source)>& answers) {
    for (Source source : order) {
        if (answers(source)) {
            return source;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<IdleTimeSource>
chooseIdleTimeSource(const std::function<bool(IdleTimeSource)>& answers) {
    return firstAnswering(idleOrder, answers);
}

std::optional<FrontmostApplicationSource>
chooseFrontmostApplicationSource(const std::function<bool(FrontmostApplicationSource)>& answers) {
    return firstAnswering(frontmostOrder, answers);
}

std::string_view sourceName(IdleTimeSource source) {
    switch (source) {
    case IdleTimeSource::MutterIdleMonitor:
        return "org.gnome.Mutter.IdleMonitor";
    case IdleTimeSource::ScreenSaverService:
        return "org.freedesktop.ScreenSaver";
    case IdleTimeSource::WaylandIdleNotify:
        return "ext-idle-notify-v1";
    case IdleTimeSource::KdeWaylandIdle:
        return "org_kde_kwin_idle";
    case IdleTimeSource::XScreenSaver:
        return "XScreenSaver";
    }
    // Reached only by a value outside the enumeration. With no default case, compilers can warn
    // when a new source is left out of the switch.
    return "?";
}

std::string_view sourceName(FrontmostApplicationSource source) {
    switch (source) {
    case FrontmostApplicationSource::X11ActiveWindow:
        return "_NET_ACTIVE_WINDOW";
    case FrontmostApplicationSource::WlrForeignToplevel:
        return "zwlr_foreign_toplevel_manager_v1";
    case FrontmostApplicationSource::KWinScript:
        return "KWin script";
    case FrontmostApplicationSource::XWaylandActiveWindow:
        return "_NET_ACTIVE_WINDOW (X11 windows only)";
    }
    return "?";
}

// An absent source is written as "none", so the line always names all three interfaces.
std::string desktopSourcesLogLine(std::optional<IdleTimeSource> idle,
                                  std::optional<FrontmostApplicationSource> frontmost,
                                  std::optional<PointerSource> pointer) {
    std::string line = "desktop sources: idle time ";
    line += idle ? std::string(sourceName(*idle)) : std::string("none");
    line += ", frontmost application ";
    line += frontmost ? std::string(sourceName(*frontmost)) : std::string("none");
    line += ", pointer ";
    if (!pointer) {
        line += "none";
    } else if (*pointer == PointerSource::XWayland) {
        line += "XWayland (held over native windows)";
    } else {
        line += "X11";
    }
    return line;
}

void IdleNotificationClock::start(double now, double idleSeconds) {
    // An idle time equal to the threshold already counts as idle. With a threshold of 4,
    // start(100, 12) places the last input at 88; start(100, 3) leaves the clock active, where
    // lastInputAt_ is not read.
    if (idleSeconds >= threshold_) {
        state_ = State::Idle;
        lastInputAt_ = now - idleSeconds;
    } else {
        state_ = State::Active;
    }
}

void IdleNotificationClock::idled(double now) {
    // Mutter fires a new idle watch at once when the user has already been away longer than its
    // threshold: that tells nothing new, and must not bring the start-up idle time forwards.
    if (state_ == State::Idle) {
        // Taking the earlier time keeps what is known: with the last input at 88 and a threshold
        // of 4, a firing at 101 suggests 97, and 88 stays.
        lastInputAt_ = std::min(lastInputAt_, now - threshold_);
        return;
    }
    state_ = State::Idle;
    // The notification comes once the threshold has passed, so the last input lies that far back:
    // fired at 200 with a threshold of 4, it was at 196.
    lastInputAt_ = now - threshold_;
}

void IdleNotificationClock::resumed() {
    // lastInputAt_ may stay stale here, because it is not read while active and the next idled()
    // overwrites it.
    state_ = State::Active;
}

double IdleNotificationClock::secondsSinceLastInput(double now) const {
    if (state_ == State::Active) {
        return 0;
    }
    // The floor keeps the result from going negative if `now` is earlier than the recorded input.
    return std::max(0.0, now - lastInputAt_);
}

} // namespace velvo::platform
