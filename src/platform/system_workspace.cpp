// The desktop's own workspace: the idle time and the active application from whichever of
// the desktop's sources answers first (D-Bus services, the Wayland compositor, X11); X11 for
// the pointer and buttons (the pointer's position read again only after XInput2 reports motion,
// else whenever asked); D-Bus for logind (waking from sleep, the session becoming active),
// the screensaver (screens waking) and power-profiles-daemon (power saving). Services that are
// missing are simply not heard.

#include "platform/dbus_idle_time.h"
#include "platform/desktop_source_choice.h"
#include "platform/kwin_activation_script.h"
#include "platform/log.h"
#include "platform/screens.h"
#include "platform/wayland_desktop_monitor.h"
#include "platform/workspace.h"
#include "platform/x11_desktop_monitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QVariantMap>
#include <chrono>
#include <unistd.h>

namespace velvo::platform {

namespace {

// The interface name serves twice: as the argument of the property query and as the key by which
// onPowerPropertiesChanged() recognises the sender.
struct PowerProfilesService {
    const char* service;
    const char* path;
    const char* interface;
};

// The daemon's original name and the one it took later; either may answer.
constexpr PowerProfilesService powerProfilesServices[] = {
    {.service = "net.hadess.PowerProfiles",
     .path = "/net/hadess/PowerProfiles",
     .interface = "net.hadess.PowerProfiles"},
    {.service = "org.freedesktop.UPower.PowerProfiles",
     .path = "/org/freedesktop/UPower/PowerProfiles",
     .interface = "org.freedesktop.UPower.PowerProfiles"},
};

// Joins the desktop's sources into one Workspace. The constructor settles the idle and frontmost
// sources once, and later queries go to those. Pointer state is a small cache: readPointerOnce()
// or the toolkit's reports fill it, and raw X11 motion marks it unknown again. Power saving is a
// cached flag kept current by D-Bus, while the wake and session slots keep no state and turn bus
// signals into Workspace signals.
class SystemWorkspace final : public Workspace {
    Q_OBJECT
public:
    SystemWorkspace() : wayland_(ownApplicationIDs()) {
        qRegisterMetaType<RunningApplication>();
        connect(&x11_, &X11DesktopMonitor::rightButtonPressed, this, &Workspace::rightMouseDown);
        connect(
            &x11_, &X11DesktopMonitor::buttonPressed, this,
            [this](MouseButton button, std::uint32_t time) { emit mouseButtonDown(button, time); });
        // Emits once per reading, not once per motion: the first motion clears pointerKnown_, and
        // further ones stay silent until somebody reads the position again. A listener that does
        // not read the pointer after the signal therefore hears no more of it.
        connect(&x11_, &X11DesktopMonitor::pointerMoved, this, [this] {
            // Over our own window the toolkit reports the same motion with its position.
            if (pointerKnown_ && !toolkitReportLife_.isActive()) {
                pointerKnown_ = false;
                emit pointerMoved();
            }
        });
        toolkitReportLife_.setSingleShot(true);
        toolkitReportLife_.setInterval(std::chrono::seconds(1));
        // A full second passed without a toolkit report. The cached position may be outdated, so
        // it is given up and listeners are prompted to read it anew, just as when the pointer
        // leaves.
        connect(&toolkitReportLife_, &QTimer::timeout, this, [this] {
            if (pointerKnown_) {
                pointerKnown_ = false;
                emit pointerMoved();
            }
        });
        // Both choices must be made before the log line below, which reports them.
        chooseIdleSource();
        chooseFrontmostSource();
        std::optional<PointerSource> pointer;
        // Without an X11 connection the pointer source stays empty in the log line.
        if (x11_.isConnected()) {
            pointer = x11_.isXWayland() ? PointerSource::XWayland : PointerSource::X11;
        }
        petLog("[pet] " + desktopSourcesLogLine(idleSource_, frontmostSource_, pointer));
        connectSystemBus();
        connectSessionBus();
    }

    // mutter_ and screenSaver_ are set only when their probe in chooseIdleSource() succeeded, so a
    // non-null pointer marks the source to ask. X11 answers for its own source and also when no
    // source was found.
    double secondsSinceLastInput() override {
        if (mutter_) {
            return mutter_->secondsSinceLastInput();
        }
        if (screenSaver_) {
            return screenSaver_->secondsSinceLastInput();
        }
        if (idleSource_ == IdleTimeSource::WaylandIdleNotify ||
            idleSource_ == IdleTimeSource::KdeWaylandIdle) {
            return wayland_.secondsSinceLastInput();
        }
        return x11_.secondsSinceLastInput();
    }
    std::optional<RunningApplication> frontmostApplication() override {
        // With no source chosen this falls back to asking X11, matching the signal connected in
        // chooseFrontmostSource().
        switch (frontmostSource_.value_or(FrontmostApplicationSource::X11ActiveWindow)) {
        case FrontmostApplicationSource::WlrForeignToplevel:
            return wayland_.activeApplication();
        case FrontmostApplicationSource::KWinScript:
            // kwin_ is null again once the application has begun to quit.
            return kwin_ ? kwin_->activeApplication() : std::nullopt;
        case FrontmostApplicationSource::X11ActiveWindow:
        case FrontmostApplicationSource::XWaylandActiveWindow:
            break;
        }
        return x11_.activeApplication();
    }
    bool isLowPowerModeEnabled() override { return lowPower_; }
    unsigned pressedMouseButtons() override { return x11_.pressedMouseButtons(); }
    // Where X11 does not report motion, nothing would mark a cached value as outdated, so it is
    // asked every time. Otherwise one server query serves both this method and pointerLocation()
    // until the next motion.
    PointerReading pointerReading() override {
        if (!x11_.reportsPointerMotion()) {
            return readPointerReading();
        }
        readPointerOnce();
        return pointerReading_;
    }
    PointerMotionReports pointerMotionReports() override {
        return x11_.reportsPointerMotion() ? PointerMotionReports::events
                                           : PointerMotionReports::none;
    }
    // Takes the position from the toolkit in place of a server query and emits no signal. Without
    // motion reports it does nothing, since the pointer is then read afresh on each request.
    void noteToolkitPointerMotion(Point location) override {
        if (!x11_.reportsPointerMotion()) {
            return;
        }
        // Starting a running timer restarts it, so the second counts from the latest report.
        toolkitReportLife_.start();
        pointerKnown_ = true;
        pointerLocation_ = location;
        // Over an X11 window of ours the position is never a stale one.
        pointerReading_ = PointerReading::Current;
    }
    // Hands the pointer back to raw motion. The last position was inside our window and is now
    // outdated, so listeners are told to read it again.
    void noteToolkitPointerLeft() override {
        // With the timer stopped, raw motion is already in charge and there is nothing to hand
        // back.
        if (!toolkitReportLife_.isActive()) {
            return;
        }
        toolkitReportLife_.stop();
        if (pointerKnown_) {
            pointerKnown_ = false;
            emit pointerMoved();
        }
    }
    Point pointerLocation() override {
        if (!x11_.reportsPointerMotion()) {
            return mouseLocation();
        }
        readPointerOnce();
        return pointerLocation_;
    }

private slots:
    void onPrepareForSleep(bool goingToSleep) {
        // logind sends this signal twice, with true before sleeping and false after waking; just
        // the second matters here.
        if (!goingToSleep) {
            emit didWake();
        }
    }
    void onScreenSaverActiveChanged(bool active) {
        // The signal's argument is true when the screensaver starts and false when it ends, and
        // the end is taken as the screens waking.
        if (!active) {
            emit screensDidWake();
        }
    }
    // PropertiesChanged covers all interfaces of the session object, hence the name check. The map
    // holds just the properties that changed, so a missing "Active" means no news, and a change to
    // false is ignored.
    void onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                    const QStringList&) {
        if (interface != QLatin1String("org.freedesktop.login1.Session")) {
            return;
        }
        const auto active = changed.find(QStringLiteral("Active"));
        if (active != changed.end() && active->toBool()) {
            emit sessionDidBecomeActive();
        }
    }
    // Both services report to this slot and write the same flag, so the latest report wins. A
    // change to some other property leaves the flag as it was.
    void onPowerPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                  const QStringList&) {
        for (const auto& service : powerProfilesServices) {
            if (interface == QLatin1String(service.interface)) {
                const auto profile = changed.find(QStringLiteral("ActiveProfile"));
                if (profile != changed.end()) {
                    lowPower_ = profile->toString() == QLatin1String("power-saver");
                }
            }
        }
    }

private:
    PointerReading readPointerReading() {
        return x11_.isPointerReadingStale() ? PointerReading::Stale : PointerReading::Current;
    }
    // Asked on the connection that hears the motion: the server sends motion that comes after
    // its answer after the answer, so it marks the position unknown again and none is missed.
    void readPointerOnce() {
        if (pointerKnown_) {
            return;
        }
        const auto pointer = x11_.queryPointer();
        // pointerKnown_ stays false when the server gives no answer, so Qt's position serves this
        // call alone and the next one queries again.
        if (!pointer) {
            pointerLocation_ = mouseLocation();
            pointerReading_ = PointerReading::Current;
            return;
        }
        pointerKnown_ = true;
        // The server's position is handled as a Qt desktop position and flipped to y up: on a
        // primary screen at (0, 0) and 1080 high, y 100 becomes 980.
        pointerLocation_ = fromQtPoint(QPointF(pointer->position));
        pointerReading_ = pointer->isStale ? PointerReading::Stale : PointerReading::Current;
    }

    // Static because the constructor calls it to build wayland_, before the object is complete.
    // The same list goes to the KWin script.
    static std::vector<std::string> ownApplicationIDs() {
        // Our windows' X11 class, which compositors report as their application id.
        std::vector<std::string> ids = {"velvo"};
        // applicationFilePath() needs an application object; without one the fixed name alone is
        // used.
        if (QCoreApplication::instance()) {
            ids.push_back(QCoreApplication::applicationName().toStdString());
            ids.push_back(
                QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString());
        }
        return ids;
    }

    // The probes do more than test: a successful D-Bus probe leaves its connected object in
    // mutter_ or screenSaver_, where secondsSinceLastInput() finds it.
    void chooseIdleSource() {
        const QDBusConnection session = QDBusConnection::sessionBus();
        idleSource_ = chooseIdleTimeSource([&](IdleTimeSource source) {
            switch (source) {
            case IdleTimeSource::MutterIdleMonitor:
                mutter_ = MutterIdleMonitor::connect(session);
                return mutter_ != nullptr;
            case IdleTimeSource::ScreenSaverService:
                screenSaver_ = ScreenSaverIdleTime::connect(session);
                return screenSaver_ != nullptr;
            case IdleTimeSource::WaylandIdleNotify:
            case IdleTimeSource::KdeWaylandIdle:
                // The monitor names the one idle protocol it can use, so at most one of these two
                // sources matches.
                return wayland_.idleSource() == source;
            case IdleTimeSource::XScreenSaver:
                return x11_.hasScreenSaverExtension();
            }
            return false;
        });
        if (idleSource_) {
            wayland_.startIdleNotifications(*idleSource_);
        }
    }

    void chooseFrontmostSource() {
        frontmostSource_ = chooseFrontmostApplicationSource([&](FrontmostApplicationSource source) {
            switch (source) {
            case FrontmostApplicationSource::X11ActiveWindow:
                // Under XWayland the X server knows X11 clients but not native Wayland windows, so
                // its active window does not count as a full answer. It is offered as the separate
                // source XWaylandActiveWindow below.
                return x11_.isConnected() && !x11_.isXWayland();
            case FrontmostApplicationSource::WlrForeignToplevel:
                return wayland_.offersForeignToplevels();
            case FrontmostApplicationSource::KWinScript: {
                const QString folder =
                    QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
                if (folder.isEmpty()) {
                    return false;
                }
                // As with the idle probes, success leaves the loaded script in kwin_. The folder
                // test above comes first because the script needs a place to work from.
                kwin_ = KWinActivationScript::load(QDBusConnection::sessionBus(), folder,
                                                   ownApplicationIDs());
                return kwin_ != nullptr;
            }
            case FrontmostApplicationSource::XWaylandActiveWindow:
                return x11_.isConnected();
            }
            return false;
        });
        // Only the chosen source is connected, so one activation is not announced by two of them.
        // An empty choice listens to X11.
        switch (frontmostSource_.value_or(FrontmostApplicationSource::X11ActiveWindow)) {
        case FrontmostApplicationSource::WlrForeignToplevel:
            // Connected before the monitor starts, so that activations reported during the start
            // are heard too.
            connect(&wayland_, &WaylandDesktopMonitor::applicationActivated, this,
                    &Workspace::applicationActivated);
            wayland_.startForeignToplevels();
            break;
        case FrontmostApplicationSource::KWinScript:
            connect(kwin_.get(), &KWinActivationScript::applicationActivated, this,
                    &Workspace::applicationActivated);
            // This object outlives the application; the script must not outlive the process.
            if (QCoreApplication::instance()) {
                connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                        [this] { kwin_.reset(); });
            }
            break;
        case FrontmostApplicationSource::X11ActiveWindow:
        case FrontmostApplicationSource::XWaylandActiveWindow:
            connect(&x11_, &X11DesktopMonitor::activeApplicationChanged, this,
                    [this](const std::optional<RunningApplication>& application) {
                        // Having no active application is not announced. A listener that needs to
                        // know must ask frontmostApplication(), which can return nothing.
                        if (application) {
                            emit applicationActivated(*application);
                        }
                    });
            break;
        }
    }

    void connectSystemBus() {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            return;
        }
        // These connections register interest with the bus and do not need the service to be
        // running, so one that starts later is still heard.
        bus.connect("org.freedesktop.login1", "/org/freedesktop/login1",
                    "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                    SLOT(onPrepareForSleep(bool)));
        // "auto" is logind's name for the caller's own session.
        bus.connect("org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                    "org.freedesktop.DBus.Properties", "PropertiesChanged", this,
                    SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
        // The subscription comes before the query: a profile change between the two then arrives
        // as a signal instead of being missed. Both names are asked, and a reply from either sets
        // lowPower_.
        for (const auto& service : powerProfilesServices) {
            bus.connect(service.service, service.path, "org.freedesktop.DBus.Properties",
                        "PropertiesChanged", this,
                        SLOT(onPowerPropertiesChanged(QString, QVariantMap, QStringList)));
            // Asynchronously, so a missing daemon costs the start-up nothing.
            QDBusMessage get = QDBusMessage::createMethodCall(
                service.service, service.path, "org.freedesktop.DBus.Properties", "Get");
            get << QString::fromLatin1(service.interface) << QStringLiteral("ActiveProfile");
            auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, 2000), this);
            connect(watcher, &QDBusPendingCallWatcher::finished, this,
                    [this](QDBusPendingCallWatcher* call) {
                        QDBusPendingReply<QDBusVariant> reply = *call;
                        // An error reply, whether from a missing daemon or after the 2000 ms
                        // limit, leaves lowPower_ untouched.
                        if (reply.isValid()) {
                            lowPower_ =
                                reply.value().variant().toString() == QLatin1String("power-saver");
                        }
                        // Deferred because the watcher is still emitting the signal that runs this
                        // code.
                        call->deleteLater();
                    });
        }
    }

    void connectSessionBus() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            return;
        }
        for (const char* service : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
            const QString name = QString::fromLatin1(service);
            // Derives the object path from the service name: org.freedesktop.ScreenSaver gives
            // /org/freedesktop/ScreenSaver. The interface has the service's name too. If both
            // services signal the end of one screensaver run, screensDidWake is emitted for each.
            const QString path =
                QLatin1Char('/') + QString(name).replace(QLatin1Char('.'), QLatin1Char('/'));
            bus.connect(name, path, name, "ActiveChanged", this,
                        SLOT(onScreenSaverActiveChanged(bool)));
        }
    }

    X11DesktopMonitor x11_;
    WaylandDesktopMonitor wayland_;
    std::unique_ptr<MutterIdleMonitor> mutter_;
    std::unique_ptr<ScreenSaverIdleTime> screenSaver_;
    std::unique_ptr<KWinActivationScript> kwin_;
    std::optional<IdleTimeSource> idleSource_;
    std::optional<FrontmostApplicationSource> frontmostSource_;
    // Stays false until a service answers, so callers asking right after the start may see false
    // while power saving is on.
    bool lowPower_ = false;
    // The position and reading last read, valid while no motion was reported since.
    bool pointerKnown_ = false;
    Point pointerLocation_;
    PointerReading pointerReading_ = PointerReading::Current;
    // Runs from the toolkit's report of the pointer over our window until it leaves: meanwhile
    // the toolkit's reports keep the position, and raw motion is not listened to. Another
    // client's grab can take the pointer away without the toolkit reporting a leave, so a
    // second without a report counts as one, and the pointer is found again.
    QTimer toolkitReportLife_;
};

} // namespace

// The first call builds the object, probes the sources and subscribes to the buses. Its timer and
// slots belong to the thread that makes this call, which must run an event loop for the signals to
// arrive.
Workspace& systemWorkspace() {
    // Held by pointer and not deleted, so no destructor runs during static destruction, when the
    // Qt application object may already be gone.
    static SystemWorkspace* workspace = new SystemWorkspace; // lives as long as the process
    return *workspace;
}

} // namespace velvo::platform

#include "system_workspace.moc"
