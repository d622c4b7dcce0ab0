// The desktop sources under GNOME's real compositor: a headless Mutter with XWayland that the
// tests start themselves, with input given through Mutter's own remote-desktop service (input
// that an X11 client sends through XWayland never reaches Mutter's idle monitor). Skipped where
// mutter is not installed.
#include "fake_desktop_services.h"
#include "headless_desktops.h"
#include "platform/dbus_idle_time.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QTest>
#include <gtest/gtest.h>

namespace velvo::platform {
namespace {

constexpr int deadlineMs = 60000;

class MutterSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!mutter_.installed()) {
            GTEST_SKIP() << "mutter is not installed";
        }
        QString why;
        ASSERT_TRUE(mutter_.start(why)) << why.toStdString();
        bus_ = mutter_.connectToBus(QStringLiteral("mutter-session-test"));
        ASSERT_TRUE(bus_.isConnected());
    }

    // Mutter's own answer, in milliseconds; 0 when it gives none.
    qulonglong mutterIdleMs() {
        const QDBusReply<qulonglong> idle = bus_.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Mutter.IdleMonitor"),
            QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
            QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime")));
        return idle.isValid() ? idle.value() : 0;
    }

    testing::HeadlessMutter mutter_;
    QDBusConnection bus_{QString()};
};

TEST_F(MutterSessionTest, TheIdleTimeFollowsInputThroughTheWatches) {
    auto monitor = MutterIdleMonitor::connect(bus_);
    ASSERT_NE(monitor, nullptr);
    // A headless Mutter has no input devices: nobody has touched it since it started.
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor->secondsSinceLastInput() >= 4; }, deadlineMs));

    testing::MutterRemoteInput input(bus_);
    QString why;
    ASSERT_TRUE(input.start(why)) << why.toStdString();
    ASSERT_TRUE(input.movePointer());
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor->secondsSinceLastInput() == 0; }, deadlineMs))
        << "the user-active watch fired";
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor->secondsSinceLastInput() >= 4; }, deadlineMs))
        << "and then the idle watch again";
}

TEST_F(MutterSessionTest, ASourceStartedWhileTheUserIsAwayKeepsMuttersIdleTime) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return mutterIdleMs() >= 6000; }, deadlineMs));
    testing::WatchFiredCounter fired(bus_);
    auto monitor = MutterIdleMonitor::connect(bus_);
    ASSERT_NE(monitor, nullptr);
    EXPECT_GE(monitor->secondsSinceLastInput(), 6);

    // Mutter fires the new idle watch at once, the user being idle longer than its interval.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired.count() > 0; }, deadlineMs));
    QCoreApplication::processEvents();
    EXPECT_GE(monitor->secondsSinceLastInput(), 6);
}

TEST_F(MutterSessionTest, TheProgramNamesItsSourcesAndGreetsTheUserBack) {
    // GNOME Shell's screen shield says when the screen wakes; headless Mutter has none, so the
    // test says it, from the name the shell would own.
    QDBusConnection shield = mutter_.connectToBus(QStringLiteral("screen-shield"));
    ASSERT_TRUE(shield.registerService(QStringLiteral("org.gnome.ScreenSaver")));

    QString why;
    auto program = testing::DesktopProgram::start(mutter_, why);
    if (!program) {
        GTEST_SKIP() << why.toStdString();
    }
    const std::string line = program->sourcesLine(deadlineMs);
    ASSERT_FALSE(line.empty()) << program->output();
    EXPECT_NE(line.find("idle time org.gnome.Mutter.IdleMonitor"), std::string::npos) << line;
    EXPECT_NE(line.find("frontmost application _NET_ACTIVE_WINDOW (X11 windows only)"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("pointer XWayland"), std::string::npos) << line;
    ASSERT_TRUE(program->waitForRenderLog("src=play:", deadlineMs)) << program->output();

    // The screen wakes while the user is still away: no greeting until Mutter sees input.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mutterIdleMs() >= 5000; }, deadlineMs));
    QDBusMessage woke = QDBusMessage::createSignal(QStringLiteral("/org/gnome/ScreenSaver"),
                                                   QStringLiteral("org.gnome.ScreenSaver"),
                                                   QStringLiteral("ActiveChanged"));
    woke << false;
    ASSERT_TRUE(shield.send(woke));

    testing::MutterRemoteInput input(bus_);
    ASSERT_TRUE(input.start(why)) << why.toStdString();
    EXPECT_TRUE(program->waitForRenderLog("->greet", deadlineMs, [&] { input.movePointer(); }))
        << program->renderLog().substr(0, 4000);
}

} // namespace
} // namespace velvo::platform
