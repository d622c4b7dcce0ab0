#include "platform/workspace.h"
#include "platform/x11_desktop_monitor.h"

#include <gtest/gtest.h>

namespace velvo::platform {
namespace {

// Without an X11 display (the offscreen platform of the tests) every source answers
// neutrally instead of failing.
TEST(Workspace, WithoutX11EverySourceIsNeutral) {
    X11DesktopMonitor monitor;
    EXPECT_FALSE(monitor.isConnected());
    EXPECT_EQ(monitor.secondsSinceLastInput(), 0);
    EXPECT_FALSE(monitor.activeApplication());
    EXPECT_EQ(monitor.pressedMouseButtons(), 0u);

    Workspace& workspace = systemWorkspace();
    EXPECT_EQ(workspace.secondsSinceLastInput(), 0);
    EXPECT_FALSE(workspace.frontmostApplication());
    EXPECT_FALSE(workspace.isLowPowerModeEnabled());
}

} // namespace
} // namespace velvo::platform
