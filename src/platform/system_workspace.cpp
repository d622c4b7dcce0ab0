// The desktop's own workspace: X11 for the active window, idle time and buttons; D-Bus for
// logind (waking from sleep, the session becoming active), the screensaver (screens waking)
// and power-profiles-daemon (power saving). Services that are missing are simply not heard.

#include "platform/workspace.h"
#include "platform/x11_desktop_monitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariantMap>
#include <unistd.h>

namespace velvo::platform {

namespace {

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

class SystemWorkspace final : public Workspace {
    Q_OBJECT
public:
    SystemWorkspace() {
        qRegisterMetaType<RunningApplication>();
        connect(&x11_, &X11DesktopMonitor::activeApplicationChanged, this,
                [this](const std::optional<RunningApplication>& application) {
                    if (application) {
                        emit applicationActivated(*application);
                    }
                });
        connect(&x11_, &X11DesktopMonitor::rightButtonPressed, this, &Workspace::rightMouseDown);
        connect(
            &x11_, &X11DesktopMonitor::buttonPressed, this,
            [this](MouseButton button, std::uint32_t time) { emit mouseButtonDown(button, time); });
        connectSystemBus();
        connectSessionBus();
    }

    double secondsSinceLastInput() override { return x11_.secondsSinceLastInput(); }
    std::optional<RunningApplication> frontmostApplication() override {
        return x11_.activeApplication();
    }
    bool isLowPowerModeEnabled() override { return lowPower_; }
    unsigned pressedMouseButtons() override { return x11_.pressedMouseButtons(); }

private slots:
    void onPrepareForSleep(bool goingToSleep) {
        if (!goingToSleep) {
            emit didWake();
        }
    }
    void onScreenSaverActiveChanged(bool active) {
        if (!active) {
            emit screensDidWake();
        }
    }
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
    void connectSystemBus() {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            return;
        }
        bus.connect("org.freedesktop.login1", "/org/freedesktop/login1",
                    "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                    SLOT(onPrepareForSleep(bool)));
        // "auto" is logind's name for the caller's own session.
        bus.connect("org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                    "org.freedesktop.DBus.Properties", "PropertiesChanged", this,
                    SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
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
                        if (reply.isValid()) {
                            lowPower_ =
                                reply.value().variant().toString() == QLatin1String("power-saver");
                        }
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
            const QString path =
                QLatin1Char('/') + QString(name).replace(QLatin1Char('.'), QLatin1Char('/'));
            bus.connect(name, path, name, "ActiveChanged", this,
                        SLOT(onScreenSaverActiveChanged(bool)));
        }
    }

    X11DesktopMonitor x11_;
    bool lowPower_ = false;
};

} // namespace

Workspace& systemWorkspace() {
    static SystemWorkspace* workspace = new SystemWorkspace; // lives as long as the process
    return *workspace;
}

} // namespace velvo::platform

#include "system_workspace.moc"
