#pragma once

// The session's idle time from the desktop's own D-Bus services: Mutter's idle monitor (GNOME),
// which notifies, and the screensaver's GetSessionIdleTime (KDE), which is asked.

#include "platform/desktop_source_choice.h"

#include <QDBusConnection>
#include <QObject>
#include <memory>

namespace velvo::platform {

class MutterIdleMonitor : public QObject {
    Q_OBJECT
public:
    // Absent when the monitor does not answer on `bus`.
    static std::unique_ptr<MutterIdleMonitor> connect(QDBusConnection bus);
    ~MutterIdleMonitor() override;

    double secondsSinceLastInput() const;

private slots:
    void onWatchFired(uint id);

private:
    MutterIdleMonitor(QDBusConnection bus, double idleSeconds);
    void addUserActiveWatch();

    QDBusConnection bus_;
    IdleNotificationClock clock_;
    uint idleWatch_ = 0;
    uint activeWatch_ = 0;
};

class ScreenSaverIdleTime {
public:
    // Absent when no screensaver answers GetSessionIdleTime on `bus` (KDE's answers with an
    // error on a Wayland session).
    static std::unique_ptr<ScreenSaverIdleTime> connect(QDBusConnection bus);

    double secondsSinceLastInput() const;

private:
    ScreenSaverIdleTime(QDBusConnection bus, QString path) : bus_(bus), path_(std::move(path)) {}

    QDBusConnection bus_;
    QString path_;
};

// Seconds on a clock that only moves forwards, shared by the notification sources.
double monotonicSeconds();

} // namespace velvo::platform
