/*
 * Reads how long the user has been away from two D-Bus services. The Mutter side asks for the idle
 * time once, then keeps an IdleNotificationClock current from WatchFired signals, so later
 * readings send no message; the screensaver side makes a blocking call for each reading. Both are
 * obtained through a static connect that probes the service and returns null when it gives no
 * valid answer. Mutter's idle watch is registered once for the monitor's life, while the active
 * watch is added anew for each idle spell.
 */
#include "platform/dbus_idle_time.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <chrono>

namespace velvo::platform {

namespace {

const QString mutterService = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString mutterPath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
const QString mutterInterface = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");

// Below the shortest idle time the pet tells apart (5 s), so that every decision reads right,
// and long enough that steady typing costs no messages.
constexpr double watchThresholdSeconds = 4;
// Start-up probes and the screensaver's answers wait no longer than this on the main thread.
constexpr int callTimeoutMs = 500;

QDBusMessage mutterCall(const char* method) {
    return QDBusMessage::createMethodCall(mutterService, mutterPath, mutterInterface,
                                          QLatin1String(method));
}

} // namespace

// The epoch of steady_clock is arbitrary, so only differences between two of these readings mean
// anything.
double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<MutterIdleMonitor> MutterIdleMonitor::connect(QDBusConnection bus) {
    if (!bus.isConnected()) {
        return nullptr;
    }
    const QDBusReply<qulonglong> idle =
        bus.call(mutterCall("GetIdletime"), QDBus::Block, callTimeoutMs);
    if (!idle.isValid()) {
        return nullptr;
    }
    // The reply is in milliseconds: 12000 becomes 12.0 seconds.
    std::unique_ptr<MutterIdleMonitor> monitor(
        new MutterIdleMonitor(bus, static_cast<double>(idle.value()) / 1000.0));
    // An id of 0 means the constructor got no idle watch; without one the clock would never learn
    // of a new idle spell.
    if (!monitor->idleWatch_) {
        return nullptr;
    }
    return monitor;
}

MutterIdleMonitor::MutterIdleMonitor(QDBusConnection bus, double idleSeconds)
    : bus_(bus), clock_(watchThresholdSeconds) {
    // The clock is seeded first because the isIdle() test below depends on it: 12 s starts it
    // idle, 3 s starts it active.
    clock_.start(monotonicSeconds(), idleSeconds);
    // Connected before the watch is added, so that a watch firing at once is not missed.
    bus_.connect(mutterService, mutterPath, mutterInterface, QStringLiteral("WatchFired"), this,
                 SLOT(onWatchFired(uint)));
    QDBusMessage add = mutterCall("AddIdleWatch");
    add << static_cast<qulonglong>(watchThresholdSeconds * 1000);
    const QDBusReply<uint> watch = bus_.call(add, QDBus::Block, callTimeoutMs);
    idleWatch_ = watch.isValid() ? watch.value() : 0;
    // A user already away at start-up needs the active watch now, or their return could go
    // unnoticed.
    if (idleWatch_ && clock_.isIdle()) {
        addUserActiveWatch();
    }
}

MutterIdleMonitor::~MutterIdleMonitor() {
    for (uint watch : {idleWatch_, activeWatch_}) {
        if (watch) {
            QDBusMessage remove = mutterCall("RemoveWatch");
            remove << watch;
            // Not waiting for a reply keeps destruction from stalling on the service.
            bus_.call(remove, QDBus::NoBlock);
        }
    }
}

void MutterIdleMonitor::addUserActiveWatch() {
    const QDBusReply<uint> watch =
        bus_.call(mutterCall("AddUserActiveWatch"), QDBus::Block, callTimeoutMs);
    // A failed call leaves 0, so the next idle firing tries again.
    activeWatch_ = watch.isValid() ? watch.value() : 0;
}

void MutterIdleMonitor::onWatchFired(uint id) {
    // 0 stands for "no watch" in both fields and would otherwise match an empty one.
    if (id == 0) {
        return;
    }
    if (id == idleWatch_) {
        clock_.idled(monotonicSeconds());
        // The active watch fires once; each idle spell needs a new one.
        if (!activeWatch_) {
            addUserActiveWatch();
        }
    } else if (id == activeWatch_) {
        // The spent id is cleared so that the next idle firing adds a new active watch.
        activeWatch_ = 0;
        clock_.resumed();
    }
}

double MutterIdleMonitor::secondsSinceLastInput() const {
    return clock_.secondsSinceLastInput(monotonicSeconds());
}

std::unique_ptr<ScreenSaverIdleTime> ScreenSaverIdleTime::connect(QDBusConnection bus) {
    if (!bus.isConnected()) {
        return nullptr;
    }
    // The object path differs between services; the first one that answers is kept in path_ for
    // later readings.
    for (const char* path : {"/ScreenSaver", "/org/freedesktop/ScreenSaver"}) {
        std::unique_ptr<ScreenSaverIdleTime> source(
            new ScreenSaverIdleTime(bus, QString::fromLatin1(path)));
        const QDBusReply<uint> idle = bus.call(
            QDBusMessage::createMethodCall(screenSaverService, source->path_, screenSaverService,
                                           QStringLiteral("GetSessionIdleTime")),
            QDBus::Block, callTimeoutMs);
        if (idle.isValid()) {
            return source;
        }
    }
    return nullptr;
}

double ScreenSaverIdleTime::secondsSinceLastInput() const {
    const QDBusReply<uint> idle =
        bus_.call(QDBusMessage::createMethodCall(screenSaverService, path_, screenSaverService,
                                                 QStringLiteral("GetSessionIdleTime")),
                  QDBus::Block, callTimeoutMs);
    // KDE answers in milliseconds.
    return idle.isValid() ? idle.value() / 1000.0 : 0;
}

} // namespace velvo::platform
