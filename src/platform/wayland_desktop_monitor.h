#pragma once

// What a Wayland compositor tells its clients about the desktop, read on a Wayland connection
// of our own beside the toolkit's X11 one: idle and resume notifications (ext-idle-notify-v1,
// else KWin's org_kde_kwin_idle) and, on wlroots compositors, the activated toplevel window and
// its application id (zwlr_foreign_toplevel_manager_v1). Absent globals leave their part silent.

#include "platform/desktop_source_choice.h"
#include "platform/workspace.h"

#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velvo::platform {

class WaylandDesktopMonitor : public QObject {
    Q_OBJECT
public:
    // Connects to the compositor named by WAYLAND_DISPLAY, if any; `ownApplicationIDs` are the
    // application ids this process's windows go by, left out of activations.
    WaylandDesktopMonitor(std::vector<std::string> ownApplicationIDs, QObject* parent = nullptr);
    ~WaylandDesktopMonitor() override;

    // The idle protocol the compositor offers, in the order of preference.
    std::optional<IdleTimeSource> idleSource() const;
    bool offersForeignToplevels() const;
    // Starts the idle notifications of `source`; only the chosen source is started.
    void startIdleNotifications(IdleTimeSource source);
    void startForeignToplevels();

    double secondsSinceLastInput() const;
    std::optional<RunningApplication> activeApplication() const { return active_; }

    struct Connection; // the protocol objects, opaque to the users of this class

signals:
    void applicationActivated(const velvo::platform::RunningApplication& application);

private:
    void dispatch();
    void flush();
    void toplevelActivated(const std::string& appID);

    friend struct ConnectionAccess;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<std::string> ownApplicationIDs_;
    IdleNotificationClock clock_;
    std::optional<RunningApplication> active_;
};

} // namespace velvo::platform
