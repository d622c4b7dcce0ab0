// The end-to-end harness itself: what it starts is there while it lives and gone afterwards.
#include "support/x_session.h"

#include <csignal>
#include <gtest/gtest.h>

namespace velvo {
namespace {

using testing::XSession;

TEST(XSession, StartsTheDesktopAndStopsEverythingItStarted) {
    std::vector<pid_t> started;
    {
        XSession session({.tray = true, .rootColor = std::string("#20a040")});
        ASSERT_TRUE(session.isReady()) << session.error();
        EXPECT_EQ(session.display().front(), ':');
        started = session.processIds();
        EXPECT_EQ(started.size(), 4u);
        const QImage screen = session.screenshot();
        ASSERT_FALSE(screen.isNull());
        EXPECT_EQ(screen.size(), QSize(1280, 800));
        EXPECT_EQ(screen.pixelColor(640, 400), QColor(0x20, 0xa0, 0x40));
        // The tray host is a window of the session.
        EXPECT_EQ(session.run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).exitStatus, 0);
    }
    for (pid_t pid : started) {
        EXPECT_NE(::kill(pid, 0), 0) << "process " << pid << " outlived the session";
    }
}

TEST(XSession, TwoSessionsGetTheirOwnDisplays) {
    testing::XSessionOptions bare;
    bare.windowManager = false;
    bare.compositor = false;
    XSession first(bare);
    XSession second(bare);
    ASSERT_TRUE(first.isReady()) << first.error();
    ASSERT_TRUE(second.isReady()) << second.error();
    EXPECT_NE(first.display(), second.display());
}

} // namespace
} // namespace velvo
