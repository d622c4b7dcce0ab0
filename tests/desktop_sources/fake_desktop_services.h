#pragma once

// Stand-ins for the desktop's D-Bus services: Mutter's idle monitor, the screensaver and KWin's
// scripting. Each lives on a connection of its own in a thread of its own, so that the code
// under test may call it blocking from the main thread, as it calls the real services.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <mutex>
#include <vector>

namespace velvo::testing {

// A service name owned by a private connection, with objects served from a worker thread.
class FakeServiceHost {
public:
    explicit FakeServiceHost(const QString& connectionName)
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {
        thread_.start();
    }
    ~FakeServiceHost() {
        for (const QString& service : services_) {
            bus_.unregisterService(service);
        }
        for (QObject* object : objects_) {
            QMetaObject::invokeMethod(object, &QObject::deleteLater);
        }
        thread_.quit();
        thread_.wait();
        QDBusConnection::disconnectFromBus(bus_.name());
    }

    QDBusConnection& bus() { return bus_; }

    bool serve(const QString& service) {
        services_.push_back(service);
        return bus_.registerService(service);
    }
    // Takes `object` (created without parent) into the worker thread and onto the bus.
    bool add(const QString& path, QObject* object) {
        object->moveToThread(&thread_);
        objects_.push_back(object);
        // Signals go out by hand (signal() below): exporting them would give the object a child
        // in the bus's own thread.
        return bus_.registerObject(path, object, QDBusConnection::ExportScriptableSlots);
    }
    void signal(const QString& path, const QString& interface, const QString& name,
                const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
        message.setArguments(arguments);
        bus_.send(message);
    }

private:
    QDBusConnection bus_;
    QThread thread_;
    std::vector<QString> services_;
    std::vector<QObject*> objects_;
};

class FakeMutterIdleMonitor : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")
public:
    explicit FakeMutterIdleMonitor(qulonglong idleMs) : idleMs_(idleMs) {}

    struct Watch {
        uint id;
        qulonglong intervalMs; // 0: a user-active watch
    };
    std::vector<Watch> watches() const {
        std::lock_guard lock(mutex_);
        return watches_;
    }
    std::vector<uint> removed() const {
        std::lock_guard lock(mutex_);
        return removed_;
    }

public slots:
    Q_SCRIPTABLE qulonglong GetIdletime() { return idleMs_; }
    Q_SCRIPTABLE uint AddIdleWatch(qulonglong interval) {
        const uint id = addWatch(interval);
        if (interval <= idleMs_) {
            // As Mutter does, a watch whose interval the idle time has passed fires at once,
            // after the reply that names it.
            QMetaObject::invokeMethod(
                this,
                [bus = connection(), path = message().path(), id]() mutable {
                    QDBusMessage fired = QDBusMessage::createSignal(
                        path, QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                        QStringLiteral("WatchFired"));
                    fired << id;
                    bus.send(fired);
                },
                Qt::QueuedConnection);
        }
        return id;
    }
    Q_SCRIPTABLE uint AddUserActiveWatch() { return addWatch(0); }
    Q_SCRIPTABLE void RemoveWatch(uint id) {
        std::lock_guard lock(mutex_);
        removed_.push_back(id);
    }

private:
    uint addWatch(qulonglong interval) {
        std::lock_guard lock(mutex_);
        const uint id = static_cast<uint>(watches_.size()) + 1;
        watches_.push_back({.id = id, .intervalMs = interval});
        return id;
    }

    const qulonglong idleMs_;
    mutable std::mutex mutex_;
    std::vector<Watch> watches_;
    std::vector<uint> removed_;
};

// Counts the idle monitor's WatchFired signals on `bus`, Mutter's or the fake's. Connected
// before the source under test, it hears each signal first, in the same delivery as the source.
class WatchFiredCounter : public QObject {
    Q_OBJECT
public:
    explicit WatchFiredCounter(QDBusConnection bus) {
        bus.connect(QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                    QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                    QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("WatchFired"),
                    this, SLOT(onFired(uint)));
    }
    int count() const { return count_; }
private slots:
    void onFired(uint) { ++count_; }

private:
    int count_ = 0;
};

class FakeScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    enum class Answer { IdleTime, NotSupported };
    FakeScreenSaver(Answer answer, uint idleMs) : answer_(answer), idleMs_(idleMs) {}

public slots:
    Q_SCRIPTABLE uint GetSessionIdleTime() {
        if (answer_ == Answer::NotSupported) {
            sendErrorReply(QDBusError::NotSupported,
                           QStringLiteral("GetSessionIdleTime is not supported on this platform"));
            return 0;
        }
        return idleMs_;
    }

private:
    const Answer answer_;
    const uint idleMs_;
};

class FakeKWinScript : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Script")
public:
    bool wasRun() const { return run_; }
public slots:
    Q_SCRIPTABLE void run() { run_ = true; }

private:
    std::atomic<bool> run_ = false;
};

class FakeKWinScripting : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")
public:
    // `accepts`: false answers every load with -1, as KWin does for a script it refuses.
    explicit FakeKWinScripting(bool accepts) : accepts_(accepts) {}

    QString loadedText() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    QString pluginName() const {
        std::lock_guard lock(mutex_);
        return plugin_;
    }
    QStringList unloaded() const {
        std::lock_guard lock(mutex_);
        return unloaded_;
    }

public slots:
    Q_SCRIPTABLE int loadScript(const QString& path, const QString& plugin) {
        std::lock_guard lock(mutex_);
        QFile file(path);
        if (!accepts_ || !file.open(QIODevice::ReadOnly)) {
            return -1;
        }
        text_ = QString::fromUtf8(file.readAll());
        plugin_ = plugin;
        return 7;
    }
    Q_SCRIPTABLE bool unloadScript(const QString& plugin) {
        std::lock_guard lock(mutex_);
        unloaded_.push_back(plugin);
        return true;
    }

private:
    const bool accepts_;
    mutable std::mutex mutex_;
    QString text_;
    QString plugin_;
    QStringList unloaded_;
};

} // namespace velvo::testing
