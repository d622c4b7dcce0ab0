/*
 * These tests cover the window hint helpers where no X server is needed. One checks that on the
 * offscreen platform the hints leave a window alone; the other runs the platform choice over a
 * table of environments and reads the result back from QT_QPA_PLATFORM.
 */
#include "platform/window_hints.h"

#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace velvo::platform {
namespace {

TEST(WindowHints, NoX11DisplayOnTheOffscreenPlatform) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        GTEST_SKIP() << "not on the offscreen platform";
    }
    EXPECT_FALSE(hasX11Display());
    // A null window must be accepted without a crash.
    applyFloatingPetWindowHints(nullptr);

    QWindow window;
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                    Qt::WindowDoesNotAcceptFocus);
    applyFloatingPetWindowHints(&window);
    window.show();
    window.hide();
    EXPECT_TRUE(window.children().isEmpty()); // nothing was installed
}

TEST(WindowHints, PreferX11OnlyInAWaylandSessionWithXWaylandAndNoChoiceMade) {
    // nullopt means the variable is unset, which differs from set but empty. An expected nullopt
    // means the choice must stay as it was.
    struct Case {
        const char* name;
        std::optional<std::string> wayland, display, platform;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"wayland with XWayland", "wayland-0", ":0", std::nullopt, "xcb"},
        {"wayland with XWayland, empty choice", "wayland-0", ":0", "", "xcb"},
        {"platform chosen", "wayland-0", ":0", "wayland", "wayland"},
        {"no XWayland", "wayland-0", std::nullopt, std::nullopt, std::nullopt},
        {"empty DISPLAY", "wayland-0", "", std::nullopt, std::nullopt},
        {"X11 session", std::nullopt, ":0", std::nullopt, std::nullopt},
    };
    auto save = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    auto put = [](const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    };
    // The environment belongs to the whole process, so the values are saved here and put back
    // after the loop. The loop uses only EXPECT, so a failed check cannot skip the restore.
    const auto wayland = save("WAYLAND_DISPLAY"), display = save("DISPLAY"),
               platform = save("QT_QPA_PLATFORM");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("WAYLAND_DISPLAY", c.wayland);
        put("DISPLAY", c.display);
        put("QT_QPA_PLATFORM", c.platform);
        preferX11PlatformOnWayland();
        const auto chosen = save("QT_QPA_PLATFORM");
        if (c.expected) {
            EXPECT_EQ(chosen, c.expected);
        } else {
            // Treats unset and empty as equal, since neither names a platform.
            EXPECT_EQ(chosen.value_or(""), c.platform.value_or(""));
        }
    }
    put("WAYLAND_DISPLAY", wayland);
    put("DISPLAY", display);
    put("QT_QPA_PLATFORM", platform);
}

} // namespace
} // namespace velvo::platform
