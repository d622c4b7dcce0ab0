/*
 * Learns from the Wayland compositor how long the user has been idle and which application is in
 * front. The constructor connects and collects the offered globals; startIdleNotifications() and
 * startForeignToplevels() then subscribe to what was found. From then on the socket notifier calls
 * dispatch(), which runs the static callbacks in ConnectionAccess. Idle events go to clock_,
 * window events gather in Toplevel records until done() passes a newly active one to
 * toplevelActivated(). Without a usable connection connection_ stays null and the public functions
 * report nothing on offer.
 */
#include "platform/wayland_desktop_monitor.h"
#include "platform/dbus_idle_time.h"

#include <algorithm>
#include <cstring>
#include <ext-idle-notify-v1-client-protocol.h>
#include <strings.h>
#include <wayland-client.h>
#include <wlr-foreign-toplevel-management-unstable-v1-client-protocol.h>
#ifdef VELVO_HAS_KDE_IDLE_PROTOCOL
#include <idle-client-protocol.h>
#endif

namespace velvo::platform {

namespace {

// As for Mutter's watches: below the shortest idle time the pet tells apart.
constexpr double notificationThresholdSeconds = 4;

// One window of the compositor's list. Its address is the user data of the handle's listener, so
// it lives behind a unique_ptr and stays put when the vector grows.
struct Toplevel {
    WaylandDesktopMonitor::Connection* connection = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    std::string appID;
    bool activated = false;
    // State events come in a batch closed by done; only then do they hold.
    std::string pendingAppID;
    bool pendingActivated = false;
};

} // namespace

// Owns the display connection and the proxies made on it. A null global means that the compositor
// did not offer it or, for toplevelManager, has finished with it. Listeners hold this object's
// address, which stays the same when the unique_ptr is moved into connection_.
struct WaylandDesktopMonitor::Connection {
    WaylandDesktopMonitor* monitor = nullptr;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    ext_idle_notifier_v1* idleNotifier = nullptr;
    ext_idle_notification_v1* idleNotification = nullptr;
#ifdef VELVO_HAS_KDE_IDLE_PROTOCOL
    org_kde_kwin_idle* kdeIdle = nullptr;
    org_kde_kwin_idle_timeout* kdeIdleTimeout = nullptr;
#endif
    zwlr_foreign_toplevel_manager_v1* toplevelManager = nullptr;
    std::vector<std::unique_ptr<Toplevel>> toplevels;

    // Objects go before the globals they came from, and the display goes last because destroying a
    // proxy needs its connection. The null checks also cover a constructor that gave up halfway.
    ~Connection() {
        for (auto& toplevel : toplevels) {
            zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
        }
        if (toplevelManager) {
            zwlr_foreign_toplevel_manager_v1_destroy(toplevelManager);
        }
        if (idleNotification) {
            ext_idle_notification_v1_destroy(idleNotification);
        }
        if (idleNotifier) {
            ext_idle_notifier_v1_destroy(idleNotifier);
        }
#ifdef VELVO_HAS_KDE_IDLE_PROTOCOL
        if (kdeIdleTimeout) {
            org_kde_kwin_idle_timeout_release(kdeIdleTimeout);
        }
        if (kdeIdle) {
            org_kde_kwin_idle_destroy(kdeIdle);
        }
#endif
        if (seat) {
            wl_seat_destroy(seat);
        }
        if (registry) {
            wl_registry_destroy(registry);
        }
        if (display) {
            wl_display_disconnect(display);
        }
    }
};

// The callbacks are static because the C listener tables take plain function pointers; each one
// finds its object again through `data`.
struct ConnectionAccess {
    using Connection = WaylandDesktopMonitor::Connection;

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version) {
        auto* connection = static_cast<Connection*>(data);
        // Only the first seat is kept, so idle time is measured on that one when there are
        // several.
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !connection->seat) {
            connection->seat =
                static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
            connection->idleNotifier = static_cast<ext_idle_notifier_v1*>(
                wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
#ifdef VELVO_HAS_KDE_IDLE_PROTOCOL
        } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
            connection->kdeIdle = static_cast<org_kde_kwin_idle*>(
                wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
#endif
        } else if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
            // Binding above the offered version is a protocol error, hence the minimum: an offer
            // of 1 binds 1, an offer of 3 binds 2. The cap is there because version 3 adds a
            // parent event, for which toplevelListener has no handler.
            connection->toplevelManager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface,
                                 std::min<uint32_t>(version, 2)));
        }
    }
    static void globalRemove(void*, wl_registry*, uint32_t) {}

    // Shared by both idle protocols. The notice arrives once the threshold has passed without
    // input, and clock_ was built with that same threshold.
    static void idled(void* data) {
        auto* connection = static_cast<Connection*>(data);
        connection->monitor->clock_.idled(monotonicSeconds());
    }
    static void resumed(void* data) {
        static_cast<Connection*>(data)->monitor->clock_.resumed();
    }
    static void extIdled(void* data, ext_idle_notification_v1*) {
        idled(data);
    }
    static void extResumed(void* data, ext_idle_notification_v1*) {
        resumed(data);
    }
#ifdef VELVO_HAS_KDE_IDLE_PROTOCOL
    static void kdeIdled(void* data, org_kde_kwin_idle_timeout*) {
        idled(data);
    }
    static void kdeResumed(void* data, org_kde_kwin_idle_timeout*) {
        resumed(data);
    }
#endif

    static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                         zwlr_foreign_toplevel_handle_v1* handle);
    // The manager sends nothing more after this. Clearing the pointer makes
    // offersForeignToplevels() false and keeps ~Connection() from destroying the proxy a second
    // time.
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1*) {
        auto* connection = static_cast<Connection*>(data);
        zwlr_foreign_toplevel_manager_v1_destroy(connection->toplevelManager);
        connection->toplevelManager = nullptr;
    }
    // Empty, yet needed: libwayland aborts the program when an event arrives whose listener entry
    // is null. The same holds for output() and globalRemove().
    static void title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
    // The text belongs to the event and is gone after the callback, so it is copied.
    static void appID(void* data, zwlr_foreign_toplevel_handle_v1*, const char* id) {
        static_cast<Toplevel*>(data)->pendingAppID = id ? id : "";
    }
    static void output(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
        auto* toplevel = static_cast<Toplevel*>(data);
        // The array lists all states that now hold, so a missing entry means the window is no
        // longer activated. The size is in bytes: 8 bytes are two entries.
        toplevel->pendingActivated = false;
        const auto* entries = static_cast<const uint32_t*>(states->data);
        for (std::size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
            toplevel->pendingActivated |=
                entries[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
        }
    }
    static void done(void* data, zwlr_foreign_toplevel_handle_v1*) {
        auto* toplevel = static_cast<Toplevel*>(data);
        // Worked out before the old values are overwritten. An active window that only changes its
        // title reports nothing, while one whose application ID changes while active is reported
        // again. Losing activation is not reported.
        const bool becameActive =
            toplevel->pendingActivated &&
            (!toplevel->activated || toplevel->pendingAppID != toplevel->appID);
        toplevel->activated = toplevel->pendingActivated;
        toplevel->appID = toplevel->pendingAppID;
        if (becameActive) {
            toplevel->connection->monitor->toplevelActivated(toplevel->appID);
        }
    }
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1*) {
        auto* toplevel = static_cast<Toplevel*>(data);
        auto& list = toplevel->connection->toplevels;
        // The handle is destroyed first because erasing the entry frees `toplevel`, which must not
        // be used afterwards.
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
        list.erase(
            std::remove_if(list.begin(), list.end(),
                           [toplevel](const auto& entry) { return entry.get() == toplevel; }),
            list.end());
    }
};

namespace {

// libwayland keeps a pointer to a listener table and does not copy it, so these tables have to
// outlive the proxies that use them.
const wl_registry_listener registryListener = {
    .global = ConnectionAccess::global,
    .global_remove = ConnectionAccess::globalRemove,
};
const ext_idle_notification_v1_listener extIdleListener = {
    .idled = ConnectionAccess::extIdled,
    .resumed = ConnectionAccess::extResumed,
};
#ifdef VELVO_HAS_KDE_IDLE_PROTOCOL
const org_kde_kwin_idle_timeout_listener kdeIdleListener = {
    .idle = ConnectionAccess::kdeIdled,
    .resumed = ConnectionAccess::kdeResumed,
};
#endif
const zwlr_foreign_toplevel_manager_v1_listener toplevelManagerListener = {
    .toplevel = ConnectionAccess::toplevel,
    .finished = ConnectionAccess::finished,
};
const zwlr_foreign_toplevel_handle_v1_listener toplevelListener = {
    .title = ConnectionAccess::title,
    .app_id = ConnectionAccess::appID,
    .output_enter = ConnectionAccess::output,
    .output_leave = ConnectionAccess::output,
    .state = ConnectionAccess::state,
    .done = ConnectionAccess::done,
    .closed = ConnectionAccess::closed,
};

} // namespace

// Defined down here because it needs toplevelListener, which in turn needs the callbacks above.
// The listener is attached within this callback so that the window's following events, such as its
// application ID and state, are not dropped.
void ConnectionAccess::toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                                zwlr_foreign_toplevel_handle_v1* handle) {
    auto* connection = static_cast<Connection*>(data);
    auto toplevel = std::make_unique<Toplevel>();
    toplevel->connection = connection;
    toplevel->handle = handle;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &toplevelListener, toplevel.get());
    connection->toplevels.push_back(std::move(toplevel));
}

// Every early return leaves connection_ null, and a half-built connection is released by its local
// unique_ptr.
WaylandDesktopMonitor::WaylandDesktopMonitor(std::vector<std::string> ownApplicationIDs,
                                             QObject* parent)
    : QObject(parent), ownApplicationIDs_(std::move(ownApplicationIDs)),
      clock_(notificationThresholdSeconds) {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return;
    }
    auto connection = std::make_unique<Connection>();
    connection->monitor = this;
    connection->display = wl_display_connect(nullptr);
    if (!connection->display) {
        return;
    }
    connection->registry = wl_display_get_registry(connection->display);
    wl_registry_add_listener(connection->registry, &registryListener, connection.get());
    // The compositor announces its globals before it answers the roundtrip, so all those offered
    // at this point are bound when it returns.
    if (wl_display_roundtrip(connection->display) < 0) {
        return;
    }
    connection_ = std::move(connection);
    notifier_ = std::make_unique<QSocketNotifier>(wl_display_get_fd(connection_->display),
                                                  QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { dispatch(); });
}

WaylandDesktopMonitor::~WaylandDesktopMonitor() {
    // Ahead of the members' own destruction, so that Qt stops watching the descriptor before the
    // display connection closes it.
    notifier_.reset();
}

// Both protocols measure idle time for a seat, so without one neither counts. When both are
// offered, ext-idle-notify wins.
std::optional<IdleTimeSource> WaylandDesktopMonitor::idleSource() const {
    if (!connection_ || !connection_->seat) {
        return std::nullopt;
    }
    if (connection_->idleNotifier) {
        return IdleTimeSource::WaylandIdleNotify;
    }
#ifdef VELVO_HAS_KDE_IDLE_PROTOCOL
    if (connection_->kdeIdle) {
        return IdleTimeSource::KdeWaylandIdle;
    }
#endif
    return std::nullopt;
}

bool WaylandDesktopMonitor::offersForeignToplevels() const {
    return connection_ && connection_->toplevelManager;
}

void WaylandDesktopMonitor::startIdleNotifications(IdleTimeSource source) {
    // An absent source also compares unequal, so past this line the connection, the seat and the
    // matching global exist.
    if (idleSource() != source) {
        return;
    }
    // 4 seconds become 4000 ms.
    const auto timeoutMs = static_cast<uint32_t>(notificationThresholdSeconds * 1000);
    if (source == IdleTimeSource::WaylandIdleNotify) {
        connection_->idleNotification = ext_idle_notifier_v1_get_idle_notification(
            connection_->idleNotifier, timeoutMs, connection_->seat);
        ext_idle_notification_v1_add_listener(connection_->idleNotification, &extIdleListener,
                                              connection_.get());
    }
#ifdef VELVO_HAS_KDE_IDLE_PROTOCOL
    if (source == IdleTimeSource::KdeWaylandIdle) {
        connection_->kdeIdleTimeout =
            org_kde_kwin_idle_get_idle_timeout(connection_->kdeIdle, connection_->seat, timeoutMs);
        org_kde_kwin_idle_timeout_add_listener(connection_->kdeIdleTimeout, &kdeIdleListener,
                                               connection_.get());
    }
#endif
    // The request is only buffered so far. Unsent, it could wait until some other event brings
    // dispatch() round.
    flush();
}

// Has to run before dispatch() first handles events: libwayland drops events for a proxy that has
// no listener, and the window list would be lost. applicationActivated may already be emitted
// during this call, so slots that need the first application are connected beforehand.
void WaylandDesktopMonitor::startForeignToplevels() {
    if (!offersForeignToplevels()) {
        return;
    }
    zwlr_foreign_toplevel_manager_v1_add_listener(connection_->toplevelManager,
                                                  &toplevelManagerListener, connection_.get());
    // The current list, so that the frontmost application is known from the start.
    wl_display_roundtrip(connection_->display);
    // The first roundtrip brings the handles and attaches their listeners; the second picks up
    // details sent after that.
    wl_display_roundtrip(connection_->display);
}

// Reads no events itself, so the answer rests on the idle notices dispatched so far. The time
// comes from the same monotonic clock that idled() uses.
double WaylandDesktopMonitor::secondsSinceLastInput() const {
    return clock_.secondsSinceLastInput(monotonicSeconds());
}

// When one of our own windows comes to the front, active_ keeps the application that was there
// before. IDs are compared without regard to case. A window with no ID is still reported, with
// desktopID left unset.
void WaylandDesktopMonitor::toplevelActivated(const std::string& appID) {
    const bool own = std::any_of(
        ownApplicationIDs_.begin(), ownApplicationIDs_.end(),
        [&](const std::string& id) { return strcasecmp(id.c_str(), appID.c_str()) == 0; });
    if (own) {
        return;
    }
    RunningApplication application;
    if (!appID.empty()) {
        application.desktopID = appID;
    }
    active_ = application;
    emit applicationActivated(application);
}

void WaylandDesktopMonitor::dispatch() {
    if (!connection_) {
        return;
    }
    // Blocks when no event is waiting, which is why it is called from the notifier, once the
    // socket is readable.
    if (wl_display_dispatch(connection_->display) < 0) {
        // The compositor went away: stop listening rather than spin on a dead socket.
        notifier_.reset();
        connection_.reset();
        return;
    }
    // Sends what the callbacks queued, such as the destroy request from closed().
    flush();
}

void WaylandDesktopMonitor::flush() {
    if (connection_) {
        wl_display_flush(connection_->display);
    }
}

} // namespace velvo::platform
