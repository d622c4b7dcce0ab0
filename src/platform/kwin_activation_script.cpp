/*
 * Learns which application is active by having KWin run a script that calls back over D-Bus. load
 * checks that KWin is on the bus, then start exports this object, clears leftovers of dead
 * processes, writes the script file, and has KWin load and run it. From then on reports enter
 * through activated, which filters them, stores the application in active_ and emits it as a
 * signal. The destructor undoes these steps, also when start fails halfway.
 */
#include "platform/kwin_activation_script.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <strings.h>
#include <unistd.h>

namespace velvo::platform {

namespace {

const QString kwinService = QStringLiteral("org.kde.KWin");
const QString scriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
const QString scriptInterface = QStringLiteral("org.kde.kwin.Script");
const QString pluginPrefix = QStringLiteral("velvo-window-activation-");
constexpr int callTimeoutMs = 2000;

// True when KWin answered without an error; the content of the reply is not examined.
bool unloadScript(QDBusConnection& bus, const QString& pluginName) {
    QDBusMessage unload =
        QDBusMessage::createMethodCall(kwinService, QStringLiteral("/Scripting"),
                                       scriptingInterface, QStringLiteral("unloadScript"));
    unload << pluginName;
    return bus.call(unload, QDBus::Block, callTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

// The bus name a script file reports to, as scriptText wrote it; empty when it names none.
QString reportedBusName(const QString& scriptPath) {
    QFile file(scriptPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    static const QRegularExpression call(QStringLiteral(R"re(callDBus\("([^"]+)")re"));
    return call.match(QString::fromUtf8(file.read(64 * 1024))).captured(1);
}

} // namespace

void KWinActivationScript::unloadStaleScripts(const QString& scriptDirectory) {
    // A process that ended without unloading its script (killed, crashed) left KWin calling a
    // name nobody owns at every activation; its file says which name that was.
    const QFileInfoList files =
        QDir(scriptDirectory)
            .entryInfoList({pluginPrefix + QStringLiteral("*.js")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& file : files) {
        // Removes just the .js ending, which gives back the plugin name KWin knows the script by,
        // such as velvo-window-activation-4321.
        const QString pluginName = file.completeBaseName();
        if (pluginName == pluginName_) {
            continue;
        }
        const QString owner = reportedBusName(file.filePath());
        // A name still on the bus belongs to a running process, whose script must stay. A file
        // that names none counts as stale.
        if (!owner.isEmpty() && bus_.interface()->isServiceRegistered(owner).value()) {
            continue;
        }
        unloadScript(bus_, pluginName);
        QFile::remove(file.filePath());
    }
}

QString KWinActivationScript::objectPath() {
    return QStringLiteral("/org/velvo/WindowActivation");
}

// The interface and method names in the script have to match the class's D-Bus interface and its
// activated slot, or reports go nowhere. The script also reports the current window at once, so no
// switch is needed for a first value.
QString KWinActivationScript::scriptText(const QString& busName) {
    // KWin 6 names windows "window", KWin 5 "client"; the process id goes as text, since a
    // script's numbers reach D-Bus as doubles.
    return QStringLiteral(
               R"(// Reports every window activation to the Velvo process that loaded this script.
(function () {
    function report(window) {
        if (!window) {
            return;
        }
        callDBus("%1", "%2", "org.velvo.WindowActivation", "activated",
                 String(window.resourceClass), String(window.resourceName), String(window.pid));
    }
    if (workspace.windowActivated) {
        workspace.windowActivated.connect(report);
        report(workspace.activeWindow);
    } else {
        workspace.clientActivated.connect(report);
        report(workspace.activeClient);
    }
})();
)")
        .arg(busName, objectPath());
}

std::unique_ptr<KWinActivationScript>
KWinActivationScript::load(QDBusConnection bus, const QString& scriptDirectory,
                           std::vector<std::string> ownApplicationIDs) {
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(kwinService).value()) {
        return nullptr;
    }
    // The private constructor rules out make_unique.
    std::unique_ptr<KWinActivationScript> script(
        new KWinActivationScript(bus, std::move(ownApplicationIDs)));
    if (!script->start(scriptDirectory)) {
        return nullptr;
    }
    return script;
}

KWinActivationScript::KWinActivationScript(QDBusConnection bus,
                                           std::vector<std::string> ownApplicationIDs)
    : bus_(bus), ownApplicationIDs_(std::move(ownApplicationIDs)),
      pluginName_(pluginPrefix + QString::number(getpid())) {}

// The object is registered before the script runs, because the script reports as soon as it
// starts. kwinOwner_ keeps KWin's unique bus name, which activated compares with the sender.
bool KWinActivationScript::start(const QString& scriptDirectory) {
    kwinOwner_ = bus_.interface()->serviceOwner(kwinService).value();
    if (kwinOwner_.isEmpty() ||
        !bus_.registerObject(objectPath(), this, QDBusConnection::ExportScriptableSlots)) {
        return false;
    }
    unloadStaleScripts(scriptDirectory);
    scriptPath_ = scriptDirectory + QStringLiteral("/%1.js").arg(pluginName_);
    // QSaveFile puts the file in place on commit, so a failed write leaves no partial script under
    // this name.
    QSaveFile file(scriptPath_);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(scriptText(bus_.baseService()).toUtf8()) < 0 || !file.commit()) {
        bus_.unregisterObject(objectPath());
        return false;
    }
    QDBusMessage load =
        QDBusMessage::createMethodCall(kwinService, QStringLiteral("/Scripting"),
                                       scriptingInterface, QStringLiteral("loadScript"));
    load << scriptPath_ << pluginName_;
    const QDBusReply<int> id = bus_.call(load, QDBus::Block, callTimeoutMs);
    if (!id.isValid() || id.value() < 0) {
        QFile::remove(scriptPath_);
        bus_.unregisterObject(objectPath());
        return false;
    }
    // Set before run is tried: if neither path answers, start returns false and the destructor
    // still unloads the script.
    loaded_ = true;
    // Newer KWin puts the loaded script under /Scripting/Script<id>, older under /<id>.
    for (const QString& path : {QStringLiteral("/Scripting/Script%1").arg(id.value()),
                                QStringLiteral("/%1").arg(id.value())}) {
        // An error reply just means trying the next path: id 5 gives /Scripting/Script5, then /5.
        const QDBusMessage reply =
            bus_.call(QDBusMessage::createMethodCall(kwinService, path, scriptInterface,
                                                     QStringLiteral("run")),
                      QDBus::Block, callTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            return true;
        }
    }
    return false;
}

// The script is unloaded first, so that it stops calling before the object it calls is
// unregistered.
KWinActivationScript::~KWinActivationScript() {
    if (loaded_) {
        unloadScript(bus_, pluginName_);
    }
    if (!scriptPath_.isEmpty()) {
        QFile::remove(scriptPath_);
    }
    bus_.unregisterObject(objectPath());
}

void KWinActivationScript::activated(const QString& resourceClass, const QString& resourceName,
                                     const QString& pid) {
    // Only KWin's reports count; any other client on the bus could call this too.
    if (!calledFromDBus() || message().service() != kwinOwner_) {
        return;
    }
    const std::string className = resourceClass.toStdString();
    // A window matching one of these IDs leaves active_ as it was, so it keeps the last
    // application that is not in the list. Case is ignored in the comparison.
    for (const std::string& own : ownApplicationIDs_) {
        if (!className.empty() && strcasecmp(own.c_str(), className.c_str()) == 0) {
            return;
        }
    }
    RunningApplication application;
    if (!resourceClass.isEmpty()) {
        application.desktopID = className;
    }
    if (!resourceName.isEmpty()) {
        application.name = resourceName.toStdString();
    }
    bool valid = false;
    // Text that is not an unsigned number, such as "undefined" or "-1", gives pid 0.
    const uint number = pid.toUInt(&valid);
    application.pid = valid ? static_cast<pid_t>(number) : 0;
    // Stored before the signal, so a slot that calls activeApplication() already gets the new
    // value.
    active_ = application;
    emit applicationActivated(application);
}

} // namespace velvo::platform
