// The Wayland sources under a real headless compositor (sway, with XWayland) that the test
// starts itself: the toplevel list's activations, the idle notifications, and the program's own
// start-up line naming them. Skipped where sway is not installed.
#include "headless_desktops.h"
#include "platform/wayland_desktop_monitor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace velvo::platform {
namespace {

// Starts a private headless sway in a scratch folder and checks what the Wayland desktop sources
// report there, first through a monitor inside the test process and then through the real program
// run as a client. The compositor must have started before a socket or display name is asked for,
// since those are looked up in the runtime folder that starting it fills. Clients launched through
// the compositor's helper belong to it and are stopped before sway is. Conditions are polled with
// the Qt event loop running, so signals and process output can arrive during a wait.
constexpr int deadlineMs = 60000;

// Sway refuses to run as root; as root, it and its clients run as this user instead.
constexpr const char* unprivilegedUser = "nobody";

class HeadlessSway {
public:
    // Each failure, not only a missing sway, returns false with the reason in `why`, which the
    // fixture prints as it skips the test.
    bool start(QString& why) {
        const QString sway = QStandardPaths::findExecutable(QStringLiteral("sway"));
        if (sway.isEmpty()) {
            why = QStringLiteral("sway is not installed");
            return false;
        }
        if (!folder_.isValid()) {
            why = QStringLiteral("no scratch folder");
            return false;
        }
        // A subfolder of its own, because it is handed to the unprivileged user while the
        // configuration beside it stays with the caller.
        runtime_ = folder_.path() + QStringLiteral("/run");
        QDir().mkpath(runtime_);
        // Mode 0700, as the XDG rules want of a runtime folder.
        QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // QTemporaryDir makes its folder for the owner alone. Others need to read and pass through
        // it, or sway running as another user could reach neither its configuration nor its
        // runtime folder.
        QFile::setPermissions(folder_.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther);
        const QString config = folder_.path() + QStringLiteral("/config");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            why = QStringLiteral("cannot write the compositor's configuration");
            return false;
        }
        // The X11 display's name, for the program under test, once XWayland is set up.
        file.write(QStringLiteral("xwayland enable\nexec sh -c 'echo \"$DISPLAY\" > %1/display'\n")
                       .arg(runtime_)
                       .toUtf8());
        file.close();
        // Readable by others for the same reason: under root, sway opens this file as the
        // unprivileged user.
        QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        // Only root has to give the folder away. For any other caller sway runs as that same user,
        // who already owns it. A missing account is caught before its ids are used, and a nonzero
        // result from chown counts as failure too.
        if (getuid() == 0) {
            const passwd* user = getpwnam(unprivilegedUser);
            if (!user || chown(runtime_.toLocal8Bit().constData(), user->pw_uid, user->pw_gid)) {
                why = QStringLiteral("no unprivileged user to run sway as");
                return false;
            }
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
        environment.insert(QStringLiteral("HOME"), runtime_);
        // Headless outputs, no input devices required and software rendering: together these let
        // sway start on a machine without a screen, a seat or a GPU.
        environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        // Inside a desktop session these name that session's servers, so they are taken out before
        // sway and the shell command it runs can inherit them.
        for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK"}) {
            environment.remove(QLatin1String(name));
        }
        sway_.setProcessEnvironment(environment);
        sway_.setStandardOutputFile(QProcess::nullDevice());
        sway_.setStandardErrorFile(QProcess::nullDevice());
        asUser(sway_, sway, {QStringLiteral("-c"), config});
        sway_.start();
        if (!sway_.waitForStarted(deadlineMs)) {
            why = QStringLiteral("sway did not start");
            return false;
        }
        // A started process is not yet a usable compositor. Clients need the Wayland socket,
        // swaymsg needs the IPC socket, and the program under test needs the X11 display's name,
        // so all three are awaited.
        const bool ready = QTest::qWaitFor(
            [&] {
                return !socket().isEmpty() && !swaySocket().isEmpty() &&
                       QFile::exists(runtime_ + QStringLiteral("/display"));
            },
            deadlineMs);
        if (!ready) {
            why = QStringLiteral("sway did not open its sockets");
        }
        return ready;
    }

    // Clients go first, while their compositor still runs, and each is waited for before its
    // QProcess is deleted. Sway is asked to end and is killed only if it has not done so by the
    // deadline. After a failed start there may be no process at all, and both steps then do
    // nothing.
    ~HeadlessSway() {
        for (QProcess* client : clients_) {
            client->kill();
            client->waitForFinished(deadlineMs);
            delete client;
        }
        if (sway_.state() != QProcess::NotRunning) {
            sway_.terminate();
            if (!sway_.waitForFinished(deadlineMs)) {
                sway_.kill();
                sway_.waitForFinished(deadlineMs);
            }
        }
    }

    // Absolute, so that it holds whatever XDG_RUNTIME_DIR the caller has.
    QString socket() const {
        // Sockets are not regular files, so QDir lists them only under the System filter. With
        // wayland-1 and wayland-1.lock in the folder the result is the path of wayland-1; before
        // sway has made its socket it is empty, which the wait in start relies on.
        const QStringList sockets =
            QDir(runtime_).entryList({QStringLiteral("wayland-*")}, QDir::System);
        for (const QString& name : sockets) {
            if (!name.endsWith(QLatin1String(".lock"))) {
                return runtime_ + QLatin1Char('/') + name;
            }
        }
        return {};
    }
    QString swaySocket() const {
        const QStringList sockets =
            QDir(runtime_).entryList({QStringLiteral("sway-ipc.*")}, QDir::System);
        return sockets.isEmpty() ? QString() : runtime_ + QLatin1Char('/') + sockets.first();
    }
    QString xDisplay() const {
        // The shell's echo ends the name with a newline, which is trimmed: ":0\n" gives ":0". A
        // file that cannot be opened gives an empty name.
        QFile file(runtime_ + QStringLiteral("/display"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed()
                                              : QString();
    }

    // A client of the compositor, stopped with it. `unprivileged`: as the compositor's user,
    // which XWayland wants of its X11 clients.
    QProcess& run(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& extra = {}, bool unprivileged = false) {
        // Kept on the heap and listed in clients_, so the returned reference holds until the
        // compositor's helper is destroyed, even as the list grows. The start is not awaited: a
        // caller that needs the exit code has to wait for the process to finish.
        auto* process = new QProcess;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket());
        environment.insert(QStringLiteral("SWAYSOCK"), swaySocket());
        // Inserted last, so a variable the caller passes replaces the one set above.
        environment.insert(extra);
        process->setProcessEnvironment(environment);
        if (unprivileged) {
            asUser(*process, program, arguments);
        } else {
            process->setProgram(program);
            process->setArguments(arguments);
        }
        process->start();
        clients_.push_back(process);
        return *process;
    }

    QString runtime() const { return runtime_; }

private:
    // Sets only the program and its arguments; the caller starts the process. Under root, sway
    // with "-c config" becomes "setpriv --reuid=nobody --regid=nogroup --clear-groups sway -c
    // config". Since setpriv then executes the program in its own place, signals sent through the
    // QProcess reach the program itself.
    static void asUser(QProcess& process, const QString& program, const QStringList& arguments) {
        if (getuid() != 0) {
            process.setProgram(program);
            process.setArguments(arguments);
            return;
        }
        process.setProgram(QStringLiteral("setpriv"));
        process.setArguments(QStringList{QStringLiteral("--reuid=%1").arg(unprivilegedUser),
                                         QStringLiteral("--regid=nogroup"),
                                         QStringLiteral("--clear-groups"), program} +
                             arguments);
    }

    // Declared first and therefore destroyed last, so the folder is removed only after sway's
    // process object is gone.
    QTemporaryDir folder_;
    QString runtime_;
    QProcess sway_;
    std::vector<QProcess*> clients_;
};

// GoogleTest builds a new fixture for each test, so each gets its own sway with no windows left
// from another. A skip in SetUp keeps the test body from running.
class WaylandSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        if (!sway_.start(why)) {
            GTEST_SKIP() << why.toStdString();
        }
    }
    HeadlessSway sway_;
};

TEST_F(WaylandSessionTest, HearsNativeWindowsActivateAndTheUserGoIdle) {
    for (const char* client : {"weston-flower", "weston-clickdot"}) {
        if (QStandardPaths::findExecutable(QLatin1String(client)).isEmpty()) {
            GTEST_SKIP() << client << " is not installed (package weston)";
        }
    }
    // The name is set only while the monitor is constructed, which ties it to this sway and not to
    // the session the tests run in. The socket's path is absolute, so the test's own
    // XDG_RUNTIME_DIR does not matter.
    qputenv("WAYLAND_DISPLAY", sway_.socket().toLocal8Bit());
    WaylandDesktopMonitor monitor({"velvo"});
    qunsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(monitor.offersForeignToplevels());
    const auto idle = monitor.idleSource();
    ASSERT_TRUE(idle) << "sway offers an idle protocol";
    monitor.startIdleNotifications(*idle);
    monitor.startForeignToplevels();
    // Attached before the first client is launched, so that the count at the end covers each
    // activation.
    QSignalSpy activations(&monitor, &WaylandDesktopMonitor::applicationActivated);

    // Looks at the latest activation only. Each call below asks for a different application than
    // the one before, so an old signal cannot satisfy a new wait.
    const auto waitForActivation = [&](const std::string& appID) {
        return QTest::qWaitFor(
            [&] {
                return !activations.isEmpty() &&
                       activations.last().at(0).value<RunningApplication>().desktopID == appID;
            },
            deadlineMs);
    };
    sway_.run(QStringLiteral("weston-flower"), {});
    // Waiting here before the second client is launched fixes the order of the activations.
    ASSERT_TRUE(waitForActivation("org.freedesktop.weston.flower"));
    sway_.run(QStringLiteral("weston-clickdot"), {});
    ASSERT_TRUE(waitForActivation("org.freedesktop.weston.wayland-clickdot"));
    EXPECT_EQ(monitor.activeApplication()->desktopID, "org.freedesktop.weston.wayland-clickdot");

    // Back to the first: every switch is heard, not only new applications.
    QProcess& focus =
        sway_.run(QStringLiteral("swaymsg"),
                  {QStringLiteral("[app_id=\"org.freedesktop.weston.flower\"] focus")});
    ASSERT_TRUE(focus.waitForFinished(deadlineMs));
    ASSERT_TRUE(waitForActivation("org.freedesktop.weston.flower"));
    // Flower, clickdot, flower. The waits would not notice a repeated signal for the same switch,
    // but this count would.
    EXPECT_EQ(activations.count(), 3);

    // The headless compositor has no input devices: the user is idle from the start.
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.secondsSinceLastInput() >= 4; }, deadlineMs));
}

// The real program as a client of the compositor, as its user, with its render log on; absent
// (the reason in `why`) when it cannot run there.
class WaylandProgramTest : public WaylandSessionTest {
protected:
    // Returns null with the reason in `why` on failure. The returned process belongs to sway_,
    // which stops and deletes it, so the caller must not.
    QProcess* startProgram(QString& why) {
        auto run = testing::prepareProgramRun(sway_.runtime() + QStringLiteral("/velvo-home"), why);
        if (!run) {
            return nullptr;
        }
        // XWayland takes X11 clients of the compositor's own user only.
        QProcess& reach =
            sway_.run(QStringLiteral("test"), {QStringLiteral("-x"), run->program}, {}, true);
        // Asks as the user the program will run as, because a folder on the way may be closed to
        // that user even where the test itself can enter. `test -x` then exits nonzero.
        if (!reach.waitForFinished(deadlineMs) || reach.exitCode() != 0) {
            why = QStringLiteral("the compositor's user cannot run ") + run->program;
            return nullptr;
        }
        // The home was prepared by this process and so belongs to root. It has to change hands
        // before the program starts and writes there.
        if (getuid() == 0 && !giveToUnprivilegedUser(run->home)) {
            why = QStringLiteral("cannot give the program's home to ") + unprivilegedUser;
            return nullptr;
        }
        // Kept in the fixture so that renderLog can read the log while the program runs.
        run_ = *run;
        QProcessEnvironment environment = run->environment;
        environment.insert(QStringLiteral("DISPLAY"), sway_.xDisplay());
        // No session bus of the compositor's user: the sources there are simply missing.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        return &sway_.run(run->program, {}, environment, true);
    }

    // Empty until startProgram has succeeded, so a search in it simply finds nothing.
    std::string renderLog() const { return run_ ? run_->renderLog() : std::string(); }

private:
    static bool giveToUnprivilegedUser(const QString& folder) {
        const passwd* user = getpwnam(unprivilegedUser);
        if (!user) {
            return false;
        }
        std::error_code error;
        const std::filesystem::path root = folder.toStdString();
        // The iterator below yields only what lies inside the folder, so the folder itself is
        // changed here.
        bool given = chown(root.c_str(), user->pw_uid, user->pw_gid) == 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
            // After one failure `given` stays false and no further owner is changed.
            given = given && chown(entry.path().c_str(), user->pw_uid, user->pw_gid) == 0;
        }
        return given && !error;
    }

    std::optional<testing::ProgramRun> run_;
};

TEST_F(WaylandProgramTest, TheProgramNamesItsSourcesAtStartUp) {
    QString why;
    QProcess* program = startProgram(why);
    if (!program) {
        GTEST_SKIP() << why.toStdString();
    }
    QByteArray output;
    const bool named = QTest::qWaitFor(
        [&] {
            // Each read returns only what is new, so the pieces are gathered. The line counts as
            // complete once a newline follows its marker, as it may arrive in parts.
            output += program->readAllStandardError();
            return output.contains("desktop sources:") &&
                   output.indexOf('\n', output.indexOf("desktop sources:")) >= 0;
        },
        deadlineMs);
    ASSERT_TRUE(named) << output.toStdString();
    const qsizetype start = output.indexOf("desktop sources:");
    const std::string line = output.mid(start, output.indexOf('\n', start) - start).toStdString();
    EXPECT_NE(line.find("frontmost application zwlr_foreign_toplevel_manager_v1"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("pointer XWayland"), std::string::npos) << line;
    // A compositor may offer either idle protocol, so either name will do.
    EXPECT_TRUE(line.find("idle time org_kde_kwin_idle") != std::string::npos ||
                line.find("idle time ext-idle-notify-v1") != std::string::npos)
        << line;
}

// Switching between two native applications, over and over, as sway's toplevel list reports
// it: at six switches within a minute the pet looks on. Observing is no part of the pet's own
// weighted picks, so nothing else plays it this soon.
TEST_F(WaylandProgramTest, ThePetLooksOnWhileNativeApplicationsSwitch) {
    for (const char* client : {"weston-flower", "weston-clickdot"}) {
        if (QStandardPaths::findExecutable(QLatin1String(client)).isEmpty()) {
            GTEST_SKIP() << client << " is not installed (package weston)";
        }
    }
    QString why;
    if (!startProgram(why)) {
        GTEST_SKIP() << why.toStdString();
    }
    // The first play in the log shows that the program is up and rendering before any switching
    // starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return renderLog().find("src=play:") != std::string::npos; },
                                deadlineMs));
    sway_.run(QStringLiteral("weston-flower"), {});
    sway_.run(QStringLiteral("weston-clickdot"), {});
    const QString applications[] = {QStringLiteral("org.freedesktop.weston.flower"),
                                    QStringLiteral("org.freedesktop.weston.wayland-clickdot")};
    int next = 0;
    QElapsedTimer sinceSwitch;
    const bool observed = QTest::qWaitFor(
        [&] {
            // The timer is invalid at first, so the first poll switches at once and later ones at
            // least 250 ms apart. Six switches span five gaps, about 1.25 seconds at best, far
            // inside the minute. One sent before its window exists changes nothing, and the loop
            // goes on.
            if (!sinceSwitch.isValid() || sinceSwitch.elapsed() >= 250) {
                QProcess& focus =
                    sway_.run(QStringLiteral("swaymsg"),
                              {QStringLiteral("[app_id=\"%1\"] focus").arg(applications[next])});
                focus.waitForFinished(deadlineMs);
                // Alternates 0, 1, 0, so that each command asks for the window that the last one
                // left.
                next = 1 - next;
                sinceSwitch.start();
            }
            return renderLog().find("->observe") != std::string::npos;
        },
        deadlineMs);
    EXPECT_TRUE(observed) << renderLog().substr(0, 4000);
}

} // namespace
} // namespace velvo::platform
