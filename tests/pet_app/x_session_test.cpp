// The end-to-end harness itself: what it starts is there while it lives and gone afterwards.
#include "support/x_session.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>

namespace velvo {
namespace {

using testing::XSession;

TEST(XSession, StartsTheDesktopAndStopsEverythingItStarted) {
    // Kept outside the inner block, because the process ids are needed after the session's
    // destructor has run.
    std::vector<pid_t> started;
    {
        XSession session({.tray = true, .rootColor = std::string("#20a040")});
        ASSERT_TRUE(session.isReady()) << session.error();
        EXPECT_EQ(session.display().front(), ':');
        started = session.processIds();
        // The count is exact, so a change in what a session launches with these options has to be
        // matched here.
        EXPECT_EQ(started.size(), 4u);
        const QImage screen = session.screenshot();
        ASSERT_FALSE(screen.isNull());
        EXPECT_EQ(screen.size(), QSize(1280, 800));
        // The middle pixel has the requested root colour, which shows that the option reached the
        // desktop and that no window covers this spot.
        EXPECT_EQ(screen.pixelColor(640, 400), QColor(0x20, 0xa0, 0x40));
        // The tray host is a window of the session.
        EXPECT_EQ(session.run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).exitStatus, 0);
    }
    for (pid_t pid : started) {
        // Signal 0 delivers nothing and only asks whether the process exists. One that has exited
        // but was not yet reaped still counts as existing, so ending the processes is not enough
        // by itself.
        EXPECT_NE(::kill(pid, 0), 0) << "process " << pid << " outlived the session";
    }
}

TEST(XSession, APrivateKeyringKeepsASecretForTheSessionsClientsAndGoesWithIt) {
    std::vector<pid_t> started;
    {
        testing::XSessionOptions options;
        options.windowManager = false;
        options.compositor = false;
        options.sessionBus = testing::SessionBus::privateWithKeyring;
        XSession session(options);
        ASSERT_TRUE(session.isReady()) << session.error();
        started = session.processIds();
        EXPECT_EQ(started.size(), 3u);
        // A client of the session stores and finds an item without being asked for anything.
        const auto stored = session.run(
            "sh", {"-c", "printf s3cret | secret-tool store --label=probe service velvo-probe"});
        EXPECT_EQ(stored.exitStatus, 0) << stored.output;
        const auto found = session.run("secret-tool", {"lookup", "service", "velvo-probe"});
        EXPECT_EQ(found.exitStatus, 0);
        // printf adds no newline when the secret is stored, so the lookup must match to the byte.
        EXPECT_EQ(found.output, "s3cret");
        // Checked inside the block, while the session that owns the folder is still alive.
        EXPECT_TRUE(std::filesystem::exists(session.keyringDataFolder()));
    }
    for (pid_t pid : started) {
        EXPECT_NE(::kill(pid, 0), 0) << "process " << pid << " outlived the session";
    }
}

TEST(XSession, WithoutABusClientsSeeNone) {
    // sessionBus stays at its default here, and that default is what the test is about.
    testing::XSessionOptions bare;
    bare.windowManager = false;
    bare.compositor = false;
    XSession session(bare);
    ASSERT_TRUE(session.isReady()) << session.error();
    // The variable is expanded by the shell running in the session, so the output shows the
    // environment that clients get there.
    const auto found = session.run("sh", {"-c", "printf %s \"$DBUS_SESSION_BUS_ADDRESS\""});
    EXPECT_EQ(found.output, "");
    EXPECT_TRUE(session.keyringDataFolder().empty());
}

TEST(XSession, TwoSessionsGetTheirOwnDisplays) {
    testing::XSessionOptions bare;
    bare.windowManager = false;
    bare.compositor = false;
    XSession first(bare);
    // Both sessions are alive at once; one after the other could rightly reuse the same display.
    XSession second(bare);
    ASSERT_TRUE(first.isReady()) << first.error();
    ASSERT_TRUE(second.isReady()) << second.error();
    EXPECT_NE(first.display(), second.display());
}

} // namespace
} // namespace velvo
