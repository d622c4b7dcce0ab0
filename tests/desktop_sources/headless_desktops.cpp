/*
 * Starts a compositor in a scratch folder on its own bus, then runs clients and pointer input
 * against it. The order matters: `prepare` creates the folders, bus and environment, `launch`
 * starts the compositor and learns its X display from a file the session script writes, and
 * `waitForServices` holds until the bus names are owned. `clientEnvironment` then hands those
 * results to the processes that `run` starts, `DesktopProgram` among them. The longer waits go
 * through `QTest::qWaitFor`, which keeps processing events, so process states and output stay
 * current while a condition is polled.
 */
#include "headless_desktops.h"

#ifdef VELVO_HAS_KDE_FAKE_INPUT
#include "fake-input-client-protocol.h"
#endif

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <cstring>
#include <unistd.h>
#include <wayland-client.h>

namespace velvo::testing {

namespace {

// Upper limit for a single wait, not for a whole start: a start passes through several waits, and
// each may use it in full. A wait ends as soon as its condition holds.
constexpr int deadlineMs = 60000;

// Serves as both service and interface name; with ".Session" appended it is also the interface of
// the session object.
const QString remoteDesktopService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");

// A final newline counts as one more, empty element: for "a\nb\n" and a count of 2 the result is
// "b\n". A file that cannot be opened gives an empty string, so callers can append the result to a
// message unchecked.
QString lastLines(const QString& file, int count) {
    QFile log(file);
    if (!log.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    return lines.mid(std::max<qsizetype>(0, lines.size() - count)).join(QLatin1Char('\n'));
}

// Asks politely first and kills only after the deadline, so that the process can clean up after
// itself. A process that never started or has already ended returns at once, which lets
// destructors call this after a failed start.
void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    if (!process.waitForFinished(deadlineMs)) {
        process.kill();
        process.waitForFinished(deadlineMs);
    }
}

} // namespace

bool PrivateSessionBus::start(QString& why) {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // Without forking, the daemon stays the direct child of `daemon_`, so `stop` reaches it. The
    // address goes to descriptor 1, the standard output read below.
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--print-address=1")});
    daemon_.setStandardErrorFile(QProcess::nullDevice());
    daemon_.start();
    if (!daemon_.waitForStarted(deadlineMs)) {
        why = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    // The address may arrive in pieces, so output is gathered until a newline completes it. A
    // daemon that exits also ends the wait, rather than using up the deadline.
    QByteArray printed;
    const bool ready = QTest::qWaitFor(
        [&] {
            printed += daemon_.readAllStandardOutput();
            return printed.contains('\n') || daemon_.state() == QProcess::NotRunning;
        },
        deadlineMs);
    address_ = QString::fromUtf8(printed).trimmed();
    // `ready` is also true when the daemon ended early, so the empty address is what reveals that
    // case.
    if (!ready || address_.isEmpty()) {
        why = QStringLiteral("dbus-daemon printed no address");
        return false;
    }
    return true;
}

// Qt keeps named connections in a process-wide table, so they are closed here before the daemon
// goes; otherwise a later test using the same name would get the connection to this dead bus.
// Closing a name that `waitForServices` has already closed has no effect.
PrivateSessionBus::~PrivateSessionBus() {
    for (const QString& name : connections_) {
        QDBusConnection::disconnectFromBus(name);
    }
    stop(daemon_);
}

// Needs a successful `start`, which sets `address_`. The returned connection may be unconnected,
// so callers have to check it.
QDBusConnection PrivateSessionBus::connect(const QString& name) {
    connections_.push_back(name);
    return QDBusConnection::connectToBus(address_, name);
}

// Clients stop while their compositor is still running. The members are then destroyed in reverse
// order of declaration, so the bus outlasts the compositor and the scratch folder is removed last;
// reordering the members in the class would change that.
HeadlessDesktop::~HeadlessDesktop() {
    for (auto& client : clients_) {
        stop(*client);
    }
    stop(compositor_);
}

bool HeadlessDesktop::prepare(QString& why, QProcessEnvironment& environment) {
    if (!folder_.isValid()) {
        why = QStringLiteral("no scratch folder");
        return false;
    }
    runtime_ = folder_.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime_);
    QDir().mkpath(folder_.filePath(QStringLiteral("home")));
    // The XDG base directory rules require the runtime folder to be accessible to its owner alone.
    QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!bus_.start(why)) {
        return false;
    }
    environment = QProcessEnvironment::systemEnvironment();
    // Drops what ties the compositor to the session the test runs in. Without the display
    // variables it cannot attach to that desktop, and without the XDG folder variables settings
    // and data fall back to paths below the scratch HOME set next.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM",
                             "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                             "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"}) {
        environment.remove(QLatin1String(name));
    }
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
    environment.insert(QStringLiteral("HOME"), folder_.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
    return true;
}

// Writes the script as a side effect and returns its path. Callers use it while building the
// argument list for `launch`, so the script exists before the compositor starts.
QString HeadlessDesktop::sessionCommand() const {
    const QString script = folder_.filePath(QStringLiteral("session.sh"));
    const QString display = folder_.filePath(QStringLiteral("display"));
    QFile file(script);
    if (file.open(QIODevice::WriteOnly)) {
        // The two lines go to a ".new" file that is then renamed, so `launch` never sees a
        // half-written display file. `%1` is that file's path and `%2` the process id of the test;
        // `tail --pid` ends once that process is gone, and the session with it.
        file.write(QStringLiteral("#!/bin/sh\n"
                                  "printf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > '%1.new'\n"
                                  "mv '%1.new' '%1'\n"
                                  "exec tail --pid=%2 -f /dev/null\n")
                       .arg(display)
                       .arg(QCoreApplication::applicationPid())
                       .toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return script;
}

bool HeadlessDesktop::launch(QString& why, const QString& program, const QStringList& arguments,
                             const QProcessEnvironment& environment) {
    const QString log = folder_.filePath(QStringLiteral("compositor.log"));
    compositor_.setProcessEnvironment(environment);
    compositor_.setStandardOutputFile(log);
    compositor_.setStandardErrorFile(log, QIODevice::Append);
    compositor_.setProgram(program);
    compositor_.setArguments(arguments);
    compositor_.start();
    if (!compositor_.waitForStarted(deadlineMs)) {
        why = program + QStringLiteral(" did not start");
        return false;
    }
    QFile display(folder_.filePath(QStringLiteral("display")));
    // XWayland and the Wayland socket must both be there, as clients may use either. An exited
    // compositor ends the wait early, which is why its state is checked again below.
    const bool ready = QTest::qWaitFor(
        [&] {
            return (display.exists() && QFile::exists(waylandSocket())) ||
                   compositor_.state() == QProcess::NotRunning;
        },
        deadlineMs);
    if (!ready || compositor_.state() == QProcess::NotRunning ||
        !display.open(QIODevice::ReadOnly)) {
        why = program + QStringLiteral(" did not bring up XWayland; its log ends:\n") +
              lastLines(log, 15);
        return false;
    }
    // A file holding ":1\n/tmp/auth\n" gives ":1" and "/tmp/auth"; `value` yields an empty string
    // for a missing line. An empty authority is accepted, and `clientEnvironment` then leaves
    // XAUTHORITY out, but an empty display is a failure.
    const QStringList lines = QString::fromUtf8(display.readAll()).split(QLatin1Char('\n'));
    xDisplay_ = lines.value(0);
    xAuthority_ = lines.value(1);
    if (xDisplay_.isEmpty()) {
        why = program + QStringLiteral(" started its session without an X display");
        return false;
    }
    return true;
}

// Waits for the names one after another, each with a deadline of its own. The connection is used
// only here and is closed on both ways out, which frees its name for the next desktop.
bool HeadlessDesktop::waitForServices(QString& why, const QStringList& names) {
    QDBusConnection bus = connectToBus(QStringLiteral("headless-desktop-services"));
    for (const QString& name : names) {
        const bool owned = QTest::qWaitFor(
            [&] {
                return bus.interface()->isServiceRegistered(name).value() ||
                       compositor_.state() == QProcess::NotRunning;
            },
            deadlineMs);
        if (!owned || compositor_.state() == QProcess::NotRunning) {
            why = name + QStringLiteral(" never appeared on the compositor's bus");
            QDBusConnection::disconnectFromBus(bus.name());
            return false;
        }
    }
    QDBusConnection::disconnectFromBus(bus.name());
    return true;
}

QProcessEnvironment HeadlessDesktop::clientEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A platform plugin chosen for the test process must not carry over to its clients; a caller
    // who wants one passes it to `run` as `extra`.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandSocket());
    environment.insert(QStringLiteral("DISPLAY"), xDisplay_);
    if (xAuthority_.isEmpty()) {
        environment.remove(QStringLiteral("XAUTHORITY"));
    } else {
        environment.insert(QStringLiteral("XAUTHORITY"), xAuthority_);
    }
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
    return environment;
}

// Returns without waiting for the process to start, so callers who depend on that must wait
// themselves. The reference stays valid as more clients are added, because the vector holds
// pointers, but it ends with the desktop.
QProcess& HeadlessDesktop::run(const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& extra) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = clientEnvironment();
    // Inserted last, so that `extra` wins over the desktop's values for the same variable.
    environment.insert(extra);
    process->setProcessEnvironment(environment);
    // Error output joins standard output, so a single read collects both.
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setProgram(program);
    process->setArguments(arguments);
    process->start();
    clients_.push_back(std::move(process));
    return *clients_.back();
}

bool HeadlessMutter::installed() const {
    return !QStandardPaths::findExecutable(QStringLiteral("mutter")).isEmpty();
}

bool HeadlessMutter::start(QString& why) {
    const QString mutter = QStandardPaths::findExecutable(QStringLiteral("mutter"));
    if (mutter.isEmpty()) {
        why = QStringLiteral("mutter is not installed");
        return false;
    }
    QProcessEnvironment environment;
    if (!prepare(why, environment)) {
        return false;
    }
    // What follows "--" is the command Mutter runs as its session. The services are awaited only
    // if `launch` succeeded, so `why` keeps the reason of the step that failed.
    return launch(why, mutter,
                  {QStringLiteral("--headless"), QStringLiteral("--wayland"),
                   QStringLiteral("--virtual-monitor"), QStringLiteral("1280x800"),
                   QStringLiteral("--wayland-display"), QLatin1String(socketName),
                   QStringLiteral("--"), sessionCommand()},
                  environment) &&
           waitForServices(why, {QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                                 QStringLiteral("org.gnome.Mutter.RemoteDesktop")});
}

bool HeadlessKWin::installed() const {
    return !QStandardPaths::findExecutable(QStringLiteral("kwin_wayland")).isEmpty();
}

bool HeadlessKWin::start(QString& why) {
    const QString installed = QStandardPaths::findExecutable(QStringLiteral("kwin_wayland"));
    if (installed.isEmpty()) {
        why = QStringLiteral("kwin_wayland is not installed (package kwin-wayland)");
        return false;
    }
    QProcessEnvironment environment;
    if (!prepare(why, environment)) {
        return false;
    }
    // The installed program carries a file capability that a container's bounding set may not
    // allow, which makes it fail to start at all; a copy carries none and needs none.
    const QString kwin = folder_.filePath(QStringLiteral("kwin_wayland"));
    // `QFile::copy` does not overwrite, so a second start in the same scratch folder would fail
    // here.
    if (!QFile::copy(installed, kwin) ||
        !QFile::setPermissions(kwin, QFile::ReadOwner | QFile::ExeOwner)) {
        why = QStringLiteral("cannot copy ") + installed;
        return false;
    }
    // KWin otherwise withholds restricted interfaces from ordinary clients, and
    // `KWinFakeInput::start` would find no fake input to bind.
    environment.insert(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    // With `--exit-with-session` KWin ends when the session script does, and the script ends with
    // the test process, so even a crashed test leaves no compositor behind.
    return launch(why, kwin,
                  {QStringLiteral("--virtual"), QStringLiteral("--xwayland"),
                   QStringLiteral("--width"), QStringLiteral("1280"), QStringLiteral("--height"),
                   QStringLiteral("800"), QStringLiteral("--no-global-shortcuts"),
                   QStringLiteral("--socket"), QLatin1String(socketName),
                   QStringLiteral("--exit-with-session"), sessionCommand()},
                  environment) &&
           waitForServices(why, {QStringLiteral("org.kde.KWin"),
                                 QStringLiteral("org.freedesktop.ScreenSaver")});
}

bool MutterRemoteInput::start(QString& why) {
    const QDBusReply<QDBusObjectPath> session = bus_.call(QDBusMessage::createMethodCall(
        remoteDesktopService, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
        remoteDesktopService, QStringLiteral("CreateSession")));
    if (!session.isValid()) {
        why = QStringLiteral("no remote-desktop session: ") + session.error().message();
        return false;
    }
    // Kept before `Start` is called, so the destructor also stops a session that was created but
    // failed to start.
    session_ = session.value().path();
    const QDBusMessage started = bus_.call(QDBusMessage::createMethodCall(
        remoteDesktopService, session_, remoteDesktopService + QStringLiteral(".Session"),
        QStringLiteral("Start")));
    if (started.type() != QDBusMessage::ReplyMessage) {
        why = QStringLiteral("the remote-desktop session did not start: ") + started.errorMessage();
        return false;
    }
    return true;
}

// An empty path means no session was ever created, so there is nothing to stop.
MutterRemoteInput::~MutterRemoteInput() {
    if (!session_.isEmpty()) {
        bus_.call(QDBusMessage::createMethodCall(remoteDesktopService, session_,
                                                 remoteDesktopService + QStringLiteral(".Session"),
                                                 QStringLiteral("Stop")));
    }
}

bool MutterRemoteInput::movePointer() {
    QDBusMessage move = QDBusMessage::createMethodCall(
        remoteDesktopService, session_, remoteDesktopService + QStringLiteral(".Session"),
        QStringLiteral("NotifyPointerMotionRelative"));
    // Flipped before use, so the first call moves by +5 and the next by -5. Repeated calls swing
    // about one spot instead of drifting to a screen edge, where further motion would have no
    // effect.
    right_ = !right_;
    // The values must be doubles, since the C++ type decides the D-Bus signature of the call.
    move << (right_ ? 5.0 : -5.0) << 0.0;
    return bus_.call(move).type() == QDBusMessage::ReplyMessage;
}

#ifdef VELVO_HAS_KDE_FAKE_INPUT
// Owns the Wayland objects. The proxies are destroyed before the display they belong to is
// disconnected, and the null checks cover a `start` that stopped halfway.
struct KWinFakeInput::Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    org_kde_kwin_fake_input* input = nullptr;

    ~Connection() {
        if (input) {
            org_kde_kwin_fake_input_destroy(input);
        }
        if (registry) {
            wl_registry_destroy(registry);
        }
        if (display) {
            wl_display_disconnect(display);
        }
    }
};

namespace {

// Called for each global the compositor announces, during the first roundtrip in
// `KWinFakeInput::start`; `data` is the `Connection` given to the listener there.
void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
    auto* connection = static_cast<KWinFakeInput::Connection*>(data);
    // Binding a higher version than the one offered is a protocol error, hence the minimum: an
    // offer of 2 binds 2, an offer of 5 binds 4.
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
        connection->input = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(
            registry, name, &org_kde_kwin_fake_input_interface, std::min<uint32_t>(version, 4)));
    }
}

// Has nothing to do but must exist, because libwayland aborts on an event whose handler is null.
void onGlobalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {.global = onGlobal,
                                               .global_remove = onGlobalRemoved};

} // namespace

// Defined here rather than in the header, where `Connection` is incomplete and the `unique_ptr`
// could not destroy it.
KWinFakeInput::KWinFakeInput() = default;
KWinFakeInput::~KWinFakeInput() = default;

bool KWinFakeInput::start(const QString& socket, QString& why) {
    connection_ = std::make_unique<Connection>();
    connection_->display = wl_display_connect(socket.toLocal8Bit().constData());
    if (!connection_->display) {
        why = QStringLiteral("cannot connect to ") + socket;
        return false;
    }
    connection_->registry = wl_display_get_registry(connection_->display);
    wl_registry_add_listener(connection_->registry, &registryListener, connection_.get());
    // The globals arrive as events, so `input` stays null until this roundtrip has delivered them.
    wl_display_roundtrip(connection_->display);
    if (!connection_->input) {
        why = QStringLiteral("KWin offers no org_kde_kwin_fake_input");
        return false;
    }
    // KWin ignores fake input from a client that has not authenticated. The roundtrip after it
    // sends the request and reports a broken connection as a negative result.
    org_kde_kwin_fake_input_authenticate(connection_->input, "velvo tests",
                                         "input for the idle tests");
    return wl_display_roundtrip(connection_->display) >= 0;
}

// Needs a successful `start`, since it uses the connection unchecked. The motion alternates as in
// `MutterRemoteInput`, in 24.8 fixed point: 5 is sent as 1280. The roundtrip flushes the request,
// which would otherwise wait in the client's buffer.
bool KWinFakeInput::movePointer() {
    right_ = !right_;
    org_kde_kwin_fake_input_pointer_motion(connection_->input, wl_fixed_from_int(right_ ? 5 : -5),
                                           wl_fixed_from_int(0));
    return wl_display_roundtrip(connection_->display) >= 0;
}

#else
struct KWinFakeInput::Connection {};
KWinFakeInput::KWinFakeInput() = default;
KWinFakeInput::~KWinFakeInput() = default;
bool KWinFakeInput::start(const QString&, QString& why) {
    why = QStringLiteral("built without plasma-wayland-protocols");
    return false;
}
bool KWinFakeInput::movePointer() {
    return false;
}
#endif

std::optional<ProgramRun> prepareProgramRun(const QString& home, QString& why) {
    const QString build = qEnvironmentVariable("VELVO_BUILD_DIR");
    ProgramRun run{
        .program = build + QStringLiteral("/bin/velvo"), .home = home, .environment = {}};
    if (!QFile::exists(run.program) ||
        !QFile::exists(build + QStringLiteral("/share/velvo/manifest.json"))) {
        why = QStringLiteral("the program and its sample pet are not built at ") + build;
        return std::nullopt;
    }
    QDir().mkpath(home + QStringLiteral("/.config/Velvo"));
    QFile defaults(home + QStringLiteral("/.config/Velvo/defaults.json"));
    if (!defaults.open(QIODevice::WriteOnly) ||
        defaults.write(R"({"Velvo.renderLog": true})") < 0) {
        why = QStringLiteral("cannot write the program's settings");
        return std::nullopt;
    }
    // Holds only the differences; `run` lays them over the desktop's client environment. The XDG
    // folders are set explicitly because inherited values would take precedence over HOME.
    run.environment.insert(QStringLiteral("HOME"), home);
    run.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    run.environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    run.environment.insert(QStringLiteral("XDG_STATE_HOME"),
                           home + QStringLiteral("/.local/state"));
    run.environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    // Makes the program an X11 client, so it reaches the compositor through XWayland.
    run.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return run;
}

// Reads the whole file afresh on each call. A log not yet written gives an empty string, so
// polling callers simply go on waiting. The path has to match the XDG_STATE_HOME set in
// `prepareProgramRun`.
std::string ProgramRun::renderLog() const {
    QFile log(home + QStringLiteral("/.local/state/Velvo/Velvo-render.log"));
    return log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : std::string();
}

// The program's home lies in the desktop's runtime folder and is removed with it. The result
// refers to a process the desktop owns, so the desktop must outlive it.
std::unique_ptr<DesktopProgram> DesktopProgram::start(HeadlessDesktop& desktop, QString& why) {
    auto run = prepareProgramRun(desktop.runtime() + QStringLiteral("/velvo-home"), why);
    if (!run) {
        return nullptr;
    }
    QProcess& process = desktop.run(run->program, {}, run->environment);
    if (!process.waitForStarted(deadlineMs)) {
        why = QStringLiteral("the program did not start");
        return nullptr;
    }
    // `std::make_unique` cannot reach the private constructor, hence the plain `new`.
    return std::unique_ptr<DesktopProgram>(new DesktopProgram(process, std::move(*run)));
}

// Reading empties the process's buffer, so what was read is added to `output_`, which
// `sourcesLine` shares; neither method loses output to the other.
std::string DesktopProgram::output() {
    output_ += process_.readAll();
    return output_.toStdString();
}

std::string DesktopProgram::sourcesLine(int timeoutMs) {
    const QByteArray marker("desktop sources:");
    const bool named = QTest::qWaitFor(
        [&] {
            output_ += process_.readAll();
            const qsizetype start = output_.indexOf(marker);
            // The newline after the marker has to be there too, or a line caught halfway through
            // would be returned cut short.
            return start >= 0 && output_.indexOf('\n', start) >= 0;
        },
        timeoutMs);
    if (!named) {
        return {};
    }
    const qsizetype start = output_.indexOf(marker);
    // Starts at the marker and stops before the newline: "x desktop sources: a\n" gives "desktop
    // sources: a".
    return output_.mid(start, output_.indexOf('\n', start) - start).toStdString();
}

std::string DesktopProgram::renderLog() const {
    return run_.renderLog();
}

bool DesktopProgram::waitForRenderLog(const std::string& text, int timeoutMs,
                                      const std::function<void()>& poll) {
    QElapsedTimer sincePoll;
    return QTest::qWaitFor(
        [&] {
            // The timer is invalid until first started, so `poll` runs at once on the first pass
            // and then no sooner than 250 ms after its last run, however often the condition is
            // checked.
            if (poll && (!sincePoll.isValid() || sincePoll.elapsed() >= 250)) {
                poll();
                sincePoll.start();
            }
            return renderLog().find(text) != std::string::npos;
        },
        timeoutMs);
}

} // namespace velvo::testing
