// The desktop sources under KDE's real compositor: a headless KWin with XWayland that the tests
// start themselves, native Wayland windows activated in turn by KWin scripts of the test, and
// input through KWin's fake-input protocol (input that an X11 client sends through XWayland
// never reaches KWin's idle notifications). Skipped where kwin_wayland is not installed.
#include "headless_desktops.h"
#include "platform/dbus_idle_time.h"
#include "platform/wayland_desktop_monitor.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

namespace velvo::platform {
namespace {

constexpr int deadlineMs = 60000;

class KWinSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kwin_.installed()) {
            GTEST_SKIP() << "kwin_wayland is not installed (package kwin-wayland)";
        }
        QString why;
        ASSERT_TRUE(kwin_.start(why)) << why.toStdString();
        bus_ = kwin_.connectToBus(QStringLiteral("kwin-session-test"));
        ASSERT_TRUE(bus_.isConnected());
    }

    // Makes KWin activate the window of `resourceClass` with a script of the test, the way a
    // user's click would.
    bool activate(const QString& resourceClass) {
        const QString plugin = QStringLiteral("velvo-test-activation-%1").arg(++scripts_);
        const QString path = kwin_.runtime() + QLatin1Char('/') + plugin + QStringLiteral(".js");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        // KWin 6 names windows "window", KWin 5 "client".
        file.write(QStringLiteral(R"(var windows = workspace.windowList ? workspace.windowList()
                                    : workspace.clientList();
for (var i = 0; i < windows.length; ++i) {
    if (String(windows[i].resourceClass) === "%1") {
        if (workspace.windowList) {
            workspace.activeWindow = windows[i];
        } else {
            workspace.activeClient = windows[i];
        }
    }
}
)")
                       .arg(resourceClass)
                       .toUtf8());
        file.close();
        QDBusMessage load = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
            QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("loadScript"));
        load << path << plugin;
        const QDBusReply<int> id = bus_.call(load);
        if (!id.isValid() || id.value() < 0) {
            return false;
        }
        for (const QString& script : {QStringLiteral("/Scripting/Script%1").arg(id.value()),
                                      QStringLiteral("/%1").arg(id.value())}) {
            const QDBusMessage run = bus_.call(QDBusMessage::createMethodCall(
                QStringLiteral("org.kde.KWin"), script, QStringLiteral("org.kde.kwin.Script"),
                QStringLiteral("run")));
            if (run.type() == QDBusMessage::ReplyMessage) {
                return true;
            }
        }
        return false;
    }

    testing::HeadlessKWin kwin_;
    QDBusConnection bus_{QString()};
    int scripts_ = 0;
};

TEST_F(KWinSessionTest, TheScreenSaverRefusesTheIdleTimeOnWayland) {
    // KWin hosts the screen locker and its screensaver service, which answers GetSessionIdleTime
    // with NotSupported on a Wayland session.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return bus_.interface()
                ->isServiceRegistered(QStringLiteral("org.freedesktop.ScreenSaver"))
                .value();
        },
        deadlineMs));
    EXPECT_EQ(ScreenSaverIdleTime::connect(bus_), nullptr);
}

TEST_F(KWinSessionTest, IdleNotificationsFollowInputThroughKWin) {
    qputenv("WAYLAND_DISPLAY", kwin_.waylandSocket().toLocal8Bit());
    WaylandDesktopMonitor monitor({"velvo"});
    qunsetenv("WAYLAND_DISPLAY");
    ASSERT_EQ(monitor.idleSource(), IdleTimeSource::WaylandIdleNotify);
    monitor.startIdleNotifications(IdleTimeSource::WaylandIdleNotify);
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.secondsSinceLastInput() >= 4; }, deadlineMs))
        << "nobody has touched the headless compositor";

    testing::KWinFakeInput input;
    QString why;
    ASSERT_TRUE(input.start(kwin_.waylandSocket(), why)) << why.toStdString();
    ASSERT_TRUE(input.movePointer());
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.secondsSinceLastInput() == 0; }, deadlineMs))
        << "resumed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.secondsSinceLastInput() >= 4; }, deadlineMs))
        << "idle again";
}

TEST_F(KWinSessionTest, TheProgramNamesItsSourcesAndSeesNativeWindowsSwitch) {
    for (const char* client : {"weston-flower", "weston-clickdot"}) {
        if (QStandardPaths::findExecutable(QLatin1String(client)).isEmpty()) {
            GTEST_SKIP() << client << " is not installed (package weston)";
        }
    }
    QString why;
    auto program = testing::DesktopProgram::start(kwin_, why);
    if (!program) {
        GTEST_SKIP() << why.toStdString();
    }
    const std::string line = program->sourcesLine(deadlineMs);
    ASSERT_FALSE(line.empty()) << program->output();
    EXPECT_NE(line.find("idle time ext-idle-notify-v1"), std::string::npos) << line;
    EXPECT_NE(line.find("frontmost application KWin script"), std::string::npos) << line;
    EXPECT_NE(line.find("pointer XWayland"), std::string::npos) << line;
    ASSERT_TRUE(program->waitForRenderLog("src=play:", deadlineMs)) << program->output();

    kwin_.run(QStringLiteral("weston-flower"), {});
    kwin_.run(QStringLiteral("weston-clickdot"), {});
    // Switching between two native applications, over and over: only the script can tell the
    // program, and at six switches within a minute the pet looks on. Observing is no part of
    // the pet's own weighted picks, so nothing else plays it this soon.
    const QString applications[] = {QStringLiteral("org.freedesktop.weston.flower"),
                                    QStringLiteral("org.freedesktop.weston.wayland-clickdot")};
    int next = 0;
    EXPECT_TRUE(program->waitForRenderLog("->observe", deadlineMs, [&] {
        activate(applications[next]);
        next = 1 - next;
    })) << program->renderLog().substr(0, 4000);
}

} // namespace
} // namespace velvo::platform
