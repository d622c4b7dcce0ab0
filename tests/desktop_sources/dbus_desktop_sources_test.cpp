// The D-Bus idle and activation sources against fake desktop services on the private session
// bus this executable runs on.
#include "fake_desktop_services.h"
#include "platform/dbus_idle_time.h"
#include "platform/kwin_activation_script.h"
#include "support/row_names.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace velvo::platform {
namespace {

using testing::FakeKWinScript;
using testing::FakeKWinScripting;
using testing::FakeMutterIdleMonitor;
using testing::FakeScreenSaver;
using testing::FakeServiceHost;

// Checks the idle and activation sources by putting fake services on the session bus and
// connecting the real sources to them. A test adds its fake objects to a FakeServiceHost, then
// serves the bus name, and only then connects the source, so that a client that sees the name also
// finds the objects. The fakes run in a worker thread and may be called blocking; signals and
// incoming calls reach the sources through the main thread's event loop, hence the qWaitFor waits.
// Those return once their condition holds, so this deadline costs time only on failure.
constexpr int deadlineMs = 30000;

// Signals sent by hand have to carry this path and interface, because D-Bus subscriptions match on
// them.
const QString mutterPath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
const QString mutterInterface = QStringLiteral("org.gnome.Mutter.IdleMonitor");

// A skip in SetUp also keeps the test body from running, so the tests may take the bus for
// granted.
class DesktopSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "no session bus; ctest runs this under dbus-run-session";
        }
    }
};

// Finds the first watch of the wanted kind; an interval of 0 marks a user-active watch. The fake
// only records removals, so a removed watch is still found here.
std::optional<FakeMutterIdleMonitor::Watch> findWatch(const FakeMutterIdleMonitor& fake,
                                                      bool active) {
    for (const auto& watch : fake.watches()) {
        // With active false, an interval of 4000 gives false == false and matches, while 0 gives
        // true == false and does not.
        if ((watch.intervalMs == 0) == active) {
            return watch;
        }
    }
    return std::nullopt;
}

TEST_F(DesktopSourcesTest, MutterIdleTimeFollowsTheWatchesWithoutAsking) {
    FakeServiceHost host(QStringLiteral("fake-mutter"));
    // The host deletes the object in its own thread when it ends, so the raw pointer is good for
    // as long as host lives.
    auto* fake = new FakeMutterIdleMonitor(1500);
    ASSERT_TRUE(host.add(mutterPath, fake));
    ASSERT_TRUE(host.serve(QStringLiteral("org.gnome.Mutter.IdleMonitor")));

    auto monitor = MutterIdleMonitor::connect(QDBusConnection::sessionBus());
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->secondsSinceLastInput(), 0) << "1.5 s is recent input";
    const auto idle = findWatch(*fake, false);
    ASSERT_TRUE(idle);
    // Longer than the fake's 1500 ms, so the fake does not fire this watch by itself and the test
    // decides when it does.
    EXPECT_EQ(idle->intervalMs, 4000u);
    EXPECT_FALSE(findWatch(*fake, true)) << "no active watch while the user is active";

    // Plays the user going idle: the id tells the source which of its watches fired.
    host.signal(mutterPath, mutterInterface, QStringLiteral("WatchFired"), {idle->id});
    // The watch fires after 4 seconds without input, so the idle time starts at 4 and not at 0.
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor->secondsSinceLastInput() >= 4; }, deadlineMs));
    // Each idle spell arms a watch for the user's return.
    EXPECT_TRUE(QTest::qWaitFor([&] { return findWatch(*fake, true).has_value(); }, deadlineMs));
    const auto active = findWatch(*fake, true);
    ASSERT_TRUE(active);

    // Firing the user-active watch plays the return, which must bring the idle time back to 0.
    host.signal(mutterPath, mutterInterface, QStringLiteral("WatchFired"), {active->id});
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor->secondsSinceLastInput() == 0; }, deadlineMs));

    // The removal may still be on its way when the destructor returns, so the test waits for it to
    // reach the fake.
    monitor.reset();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto removed = fake->removed();
            return std::find(removed.begin(), removed.end(), idle->id) != removed.end();
        },
        deadlineMs))
        << "the idle watch is removed when the source goes";
}

TEST_F(DesktopSourcesTest, MutterReportsAUserAlreadyAwayAtStartUp) {
    FakeServiceHost host(QStringLiteral("fake-mutter-away"));
    // 700 seconds. It exceeds the idle watch's interval, so the fake fires that watch right after
    // answering AddIdleWatch.
    auto* fake = new FakeMutterIdleMonitor(700000);
    ASSERT_TRUE(host.add(mutterPath, fake));
    ASSERT_TRUE(host.serve(QStringLiteral("org.gnome.Mutter.IdleMonitor")));
    // Must be connected before the source, so that a count above 0 tells the signal has reached
    // this process.
    testing::WatchFiredCounter fired(QDBusConnection::sessionBus());

    auto monitor = MutterIdleMonitor::connect(QDBusConnection::sessionBus());
    ASSERT_NE(monitor, nullptr);
    // At least, not exactly: the idle time goes on growing while the test runs.
    EXPECT_GE(monitor->secondsSinceLastInput(), 700);
    EXPECT_TRUE(findWatch(*fake, true)) << "the return is watched for at once";

    // The idle watch, added while the user is long gone, fires at once; the idle time read at
    // start-up still holds after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired.count() > 0; }, deadlineMs));
    // Lets the source finish with the same signal. Had it taken the firing as the start of an idle
    // spell, the time would have dropped from 700 to about 4 seconds.
    QCoreApplication::processEvents();
    EXPECT_GE(monitor->secondsSinceLastInput(), 700);
}

// No fake is served here, so each source has to answer null instead of an object that never
// reports anything.
TEST_F(DesktopSourcesTest, MissingServicesAreNotChosen) {
    EXPECT_EQ(MutterIdleMonitor::connect(QDBusConnection::sessionBus()), nullptr);
    EXPECT_EQ(ScreenSaverIdleTime::connect(QDBusConnection::sessionBus()), nullptr);
    QTemporaryDir folder;
    EXPECT_EQ(KWinActivationScript::load(QDBusConnection::sessionBus(), folder.path(), {}),
              nullptr);
}

// One row: where the fake screensaver sits, how it answers, and the idle time expected from it.
struct ScreenSaverCase {
    const char* name;
    const char* path;
    FakeScreenSaver::Answer answer;
    std::optional<double> seconds; // absent: the source is not chosen
};

// Derives from DesktopSourcesTest to keep its skip when there is no session bus.
class ScreenSaverIdleTest : public DesktopSourcesTest,
                            public ::testing::WithParamInterface<ScreenSaverCase> {};

TEST_P(ScreenSaverIdleTest, AnswersOnlyWhereTheServiceDoes) {
    FakeServiceHost host(QStringLiteral("fake-screensaver"));
    // The service counts in milliseconds and the source in seconds: 93500 becomes 93.5. The host
    // takes over the new object.
    ASSERT_TRUE(host.add(QString::fromLatin1(GetParam().path),
                         new FakeScreenSaver(GetParam().answer, 93500)));
    ASSERT_TRUE(host.serve(QStringLiteral("org.freedesktop.ScreenSaver")));

    auto source = ScreenSaverIdleTime::connect(QDBusConnection::sessionBus());
    // The service name is on the bus in this row too, so its presence alone must not be enough to
    // choose the source.
    if (!GetParam().seconds) {
        EXPECT_EQ(source, nullptr);
        return;
    }
    ASSERT_NE(source, nullptr);
    EXPECT_DOUBLE_EQ(source->secondsSinceLastInput(), *GetParam().seconds);
}

// The first two rows differ only in the object path, and both have to be found. The third has the
// object in place but gets an error reply.
INSTANTIATE_TEST_SUITE_P(
    Services, ScreenSaverIdleTest,
    ::testing::Values(ScreenSaverCase{.name = "KdeShortPath",
                                      .path = "/ScreenSaver",
                                      .answer = FakeScreenSaver::Answer::IdleTime,
                                      .seconds = 93.5},
                      ScreenSaverCase{.name = "FreedesktopPath",
                                      .path = "/org/freedesktop/ScreenSaver",
                                      .answer = FakeScreenSaver::Answer::IdleTime,
                                      .seconds = 93.5},
                      ScreenSaverCase{.name = "RefusedOnWayland",
                                      .path = "/ScreenSaver",
                                      .answer = FakeScreenSaver::Answer::NotSupported,
                                      .seconds = std::nullopt}),
    velvo::testing::RowNamedBy<&ScreenSaverCase::name>());

// The fake answers loadScript with id 7, and both paths are built from that id: /Scripting/Script7
// and /7.
struct KWinCase {
    const char* name;
    const char* scriptPath; // where the fake serves the loaded script
};

// Runs the whole exchange once per script path and adds a way to call the source as the loaded
// script would.
class KWinScriptTest : public DesktopSourcesTest, public ::testing::WithParamInterface<KWinCase> {
protected:
    // Answers once the call has been handled.
    bool activate(QDBusConnection& from, const QString& resourceClass, const QString& name,
                  const QString& pid) {
        // Addressed to this process's unique bus name, where the source listens. The sender is
        // whichever connection from is, which lets a test speak as KWin or as a stranger.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QDBusConnection::sessionBus().baseService(), KWinActivationScript::objectPath(),
            QStringLiteral("org.velvo.WindowActivation"), QStringLiteral("activated"));
        call << resourceClass << name << pid;
        // The receiver lives in this same thread, so a blocking call would wait for an answer that
        // only this thread's event loop can produce.
        const QDBusPendingCall reply = from.asyncCall(call);
        // True means the call was answered without an error, not that the source accepted the
        // activation.
        return QTest::qWaitFor([&] { return reply.isFinished(); }, deadlineMs) && !reply.isError();
    }
};

TEST_P(KWinScriptTest, LoadsRunsAndHearsOnlyKWin) {
    FakeServiceHost kwin(QStringLiteral("fake-kwin"));
    auto* scripting = new FakeKWinScripting(true);
    auto* script = new FakeKWinScript;
    ASSERT_TRUE(kwin.add(QStringLiteral("/Scripting"), scripting));
    ASSERT_TRUE(kwin.add(QString::fromLatin1(GetParam().scriptPath), script));
    ASSERT_TRUE(kwin.serve(QStringLiteral("org.kde.KWin")));

    QTemporaryDir folder;
    // The last argument lists the applications whose activations are ignored, here the program's
    // own.
    auto source =
        KWinActivationScript::load(QDBusConnection::sessionBus(), folder.path(), {"velvo"});
    ASSERT_NE(source, nullptr);
    // Read without waiting: load must have started the script by the time it returns.
    EXPECT_TRUE(script->wasRun());
    EXPECT_TRUE(scripting->loadedText().contains(QDBusConnection::sessionBus().baseService()))
        << "the script calls back this process";
    EXPECT_TRUE(scripting->loadedText().contains(KWinActivationScript::objectPath()));
    EXPECT_FALSE(source->activeApplication());

    // Set up before the first call, so that an activation wrongly let through would be counted.
    QSignalSpy activations(source.get(), &KWinActivationScript::applicationActivated);
    FakeServiceHost intruder(QStringLiteral("intruder"));
    // The same call from a connection that does not own KWin's name: it is answered but must have
    // no effect.
    ASSERT_TRUE(activate(intruder.bus(), QStringLiteral("fake"), QStringLiteral("fake"),
                         QStringLiteral("1")));
    // Comes from KWin this time, but names the ignored application.
    ASSERT_TRUE(activate(kwin.bus(), QStringLiteral("velvo"), QStringLiteral("velvo"),
                         QStringLiteral("2")));
    EXPECT_EQ(activations.count(), 0) << "neither another client nor our own window counts";
    // The right sender and a foreign application: the only one of the three calls that counts. The
    // pid travels as text and arrives as a number.
    ASSERT_TRUE(activate(kwin.bus(), QStringLiteral("org.kde.konsole"), QStringLiteral("konsole"),
                         QStringLiteral("4242")));
    ASSERT_EQ(activations.count(), 1);
    const auto application = activations.at(0).at(0).value<RunningApplication>();
    EXPECT_EQ(application.desktopID, "org.kde.konsole");
    EXPECT_EQ(application.name, "konsole");
    EXPECT_EQ(application.pid, 4242);
    ASSERT_TRUE(source->activeApplication());
    EXPECT_EQ(source->activeApplication()->desktopID, "org.kde.konsole");

    // Noted before the source goes, to look it up among the unloaded scripts afterwards.
    const QString plugin = scripting->pluginName();
    source.reset();
    // There is no wait here, so the unloading has to be complete when the destructor returns.
    EXPECT_TRUE(scripting->unloaded().contains(plugin)) << "the script goes with the process";
    EXPECT_TRUE(QDir(folder.path()).isEmpty()) << "and so does its file";
}

INSTANTIATE_TEST_SUITE_P(KWinVersions, KWinScriptTest,
                         ::testing::Values(KWinCase{.name = "Newer",
                                                    .scriptPath = "/Scripting/Script7"},
                                           KWinCase{.name = "Older", .scriptPath = "/7"}),
                         velvo::testing::RowNamedBy<&KWinCase::name>());

// A process killed while KWin runs leaves its script loaded; the next start unloads every
// script whose reporting name has no owner, and leaves a live process's alone.
TEST_F(DesktopSourcesTest, ScriptsLeftByEndedProcessesAreUnloadedAtTheNextStart) {
    FakeServiceHost kwin(QStringLiteral("fake-kwin-leftovers"));
    auto* scripting = new FakeKWinScripting(true);
    ASSERT_TRUE(kwin.add(QStringLiteral("/Scripting"), scripting));
    ASSERT_TRUE(kwin.add(QStringLiteral("/7"), new FakeKWinScript));
    ASSERT_TRUE(kwin.serve(QStringLiteral("org.kde.KWin")));
    // Serves nothing; its open connection alone keeps a unique bus name owned, as a second running
    // process would.
    FakeServiceHost otherVelvo(QStringLiteral("other-velvo"));

    QTemporaryDir folder;
    // Writes a script file as an earlier process would have left it, calling back busName. The
    // file is closed when the lambda returns, so load can read it.
    const auto leave = [&](const QString& plugin, const QString& busName) {
        QFile file(folder.filePath(plugin + QStringLiteral(".js")));
        return file.open(QIODevice::WriteOnly) &&
               file.write(KWinActivationScript::scriptText(busName).toUtf8()) > 0;
    };
    // Unique names are never given out twice on a bus: this one belongs to nobody.
    ASSERT_TRUE(
        leave(QStringLiteral("velvo-window-activation-999999"), QStringLiteral(":1.999999")));
    // This one names a connection that is still open, so it must survive.
    ASSERT_TRUE(
        leave(QStringLiteral("velvo-window-activation-999998"), otherVelvo.bus().baseService()));
    ASSERT_TRUE(leave(QStringLiteral("velvo-window-activation-999997"), QString()));

    // Given the same folder, where it finds the three files before adding its own.
    auto source = KWinActivationScript::load(QDBusConnection::sessionBus(), folder.path(), {});
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(scripting->unloaded().contains(QStringLiteral("velvo-window-activation-999999")));
    EXPECT_TRUE(scripting->unloaded().contains(QStringLiteral("velvo-window-activation-999997")))
        << "a file that names nobody is a leftover too";
    // Unloading this one would silence a process that is still running.
    EXPECT_FALSE(scripting->unloaded().contains(QStringLiteral("velvo-window-activation-999998")));
    // The new script must not fall to its own clean-up.
    EXPECT_FALSE(scripting->unloaded().contains(scripting->pluginName()));
    // The file goes together with the script, or each later start would come upon it again.
    EXPECT_FALSE(
        QFile::exists(folder.filePath(QStringLiteral("velvo-window-activation-999999.js"))));
    EXPECT_TRUE(
        QFile::exists(folder.filePath(QStringLiteral("velvo-window-activation-999998.js"))));
    EXPECT_TRUE(QFile::exists(folder.filePath(scripting->pluginName() + QStringLiteral(".js"))));
}

// The fake answers the load with -1. The source must then be null, and the file written for the
// attempt must be gone.
TEST_F(DesktopSourcesTest, AScriptKWinRefusesIsNotChosen) {
    FakeServiceHost kwin(QStringLiteral("fake-kwin-refusing"));
    ASSERT_TRUE(kwin.add(QStringLiteral("/Scripting"), new FakeKWinScripting(false)));
    ASSERT_TRUE(kwin.serve(QStringLiteral("org.kde.KWin")));
    QTemporaryDir folder;
    EXPECT_EQ(KWinActivationScript::load(QDBusConnection::sessionBus(), folder.path(), {}),
              nullptr);
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

// The program itself, on this bus, with GNOME's idle monitor and KWin's scripting both present:
// each interface takes its first answering source, and the start-up line says which.
TEST_F(DesktopSourcesTest, TheProgramChoosesAndNamesWhatAnswers) {
    // Without the variable the path becomes /bin/velvo, and the test is skipped unless a program
    // lies there.
    const QString velvo = qEnvironmentVariable("VELVO_BUILD_DIR") + QStringLiteral("/bin/velvo");
    if (!QFile::exists(velvo)) {
        GTEST_SKIP() << "the program is not built at " << velvo.toStdString();
    }
    FakeServiceHost desktop(QStringLiteral("fake-desktop"));
    auto* mutter = new FakeMutterIdleMonitor(0);
    auto* scripting = new FakeKWinScripting(true);
    ASSERT_TRUE(desktop.add(mutterPath, mutter));
    // Could give an idle time as well, so the expected line shows that Mutter's monitor is
    // preferred over it.
    ASSERT_TRUE(desktop.add(QStringLiteral("/ScreenSaver"),
                            new FakeScreenSaver(FakeScreenSaver::Answer::IdleTime, 0)));
    ASSERT_TRUE(desktop.add(QStringLiteral("/Scripting"), scripting));
    ASSERT_TRUE(desktop.add(QStringLiteral("/Scripting/Script7"), new FakeKWinScript));
    // The names come last: a program that sees one of them can already reach its objects.
    for (const char* service :
         {"org.gnome.Mutter.IdleMonitor", "org.freedesktop.ScreenSaver", "org.kde.KWin"}) {
        ASSERT_TRUE(desktop.serve(QLatin1String(service)));
    }

    QProcess program;
    // Starts from the test's own environment, since the address of the private session bus has to
    // reach the program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Together with the offscreen platform this keeps the program away from the desktop the tests
    // may be running on.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    program.setProcessEnvironment(environment);
    program.start(velvo, {});
    QByteArray output;
    const bool named = QTest::qWaitFor(
        [&] {
            // Standard error arrives in pieces, so they are gathered until the line is there up to
            // its newline; a half-received line would fail the comparison below.
            output += program.readAllStandardError();
            const qsizetype line = output.indexOf("desktop sources:");
            return line >= 0 && output.indexOf('\n', line) >= 0;
        },
        deadlineMs);
    // Comes before the assertion, so that the program is ended even if the line never appeared.
    program.kill();
    program.waitForFinished(deadlineMs);
    ASSERT_TRUE(named) << output.toStdString();
    const qsizetype start = output.indexOf("desktop sources:");
    // Cut from the start of the line up to its newline, which leaves out whatever else the program
    // printed.
    EXPECT_EQ(output.mid(start, output.indexOf('\n', start) - start).toStdString(),
              "desktop sources: idle time org.gnome.Mutter.IdleMonitor, frontmost application "
              "KWin script, pointer none");
    // The line only says what was chosen; this and the next check show that the program also
    // called the services.
    EXPECT_FALSE(findWatch(*mutter, false) == std::nullopt) << "the idle watch was set";
    EXPECT_FALSE(scripting->pluginName().isEmpty()) << "the script was loaded";
}

} // namespace
} // namespace velvo::platform
