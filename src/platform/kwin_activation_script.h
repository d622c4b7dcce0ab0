#pragma once

// KWin tells no other client which window is active on a Wayland session, but runs scripts:
// this loads a small one over D-Bus that calls back into this process at every window
// activation, and unloads it when the process ends.

#include "platform/workspace.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velvo::platform {

class KWinActivationScript : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velvo.WindowActivation")
public:
    // Absent when KWin's scripting does not answer on `bus` or refuses the script.
    // `scriptDirectory` is a private folder for the script file.
    static std::unique_ptr<KWinActivationScript> load(QDBusConnection bus,
                                                      const QString& scriptDirectory,
                                                      std::vector<std::string> ownApplicationIDs);
    ~KWinActivationScript() override;

    std::optional<RunningApplication> activeApplication() const { return active_; }

    // The object path the script calls, and the script's text for a given bus name.
    static QString objectPath();
    static QString scriptText(const QString& busName);

public slots:
    // Called by the script: the window's resource class and name, and its process id as text.
    Q_SCRIPTABLE void activated(const QString& resourceClass, const QString& resourceName,
                                const QString& pid);

signals:
    void applicationActivated(const velvo::platform::RunningApplication& application);

private:
    KWinActivationScript(QDBusConnection bus, std::vector<std::string> ownApplicationIDs);
    bool start(const QString& scriptDirectory);
    void unloadStaleScripts(const QString& scriptDirectory);

    QDBusConnection bus_;
    std::vector<std::string> ownApplicationIDs_;
    QString pluginName_;
    QString scriptPath_;
    QString kwinOwner_;
    bool loaded_ = false;
    std::optional<RunningApplication> active_;
};

} // namespace velvo::platform
