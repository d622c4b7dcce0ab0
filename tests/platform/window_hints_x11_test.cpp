// The hints against a real X server and window manager: the parent test starts Xvfb and
// openbox and runs this same program again on them (the shared main has already chosen the
// offscreen platform for this process).
#include "platform/window_hints.h"

#include <QCoreApplication>
#include <QProcess>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace velvo::platform {
namespace {

using namespace std::chrono_literals;

// Set only in the child's environment. It decides which of the two tests runs and which one skips.
constexpr const char* childVariable = "VELVO_X11_HINTS_CHILD";
constexpr const char* childMarker = "velvo: x11 hints checked";

// Needs the xcb platform: on others Qt has no X11 interface and returns null here, so call this
// only in the child.
xcb_connection_t* connection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The 0 asks the server to create the atom if it does not exist yet. xcb replies are allocated
// with malloc, hence std::free as the deleter.
xcb_atom_t atom(const char* name) {
    auto cookie = xcb_intern_atom(connection(), 0, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection(), cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Reads up to 1024 32-bit values without deleting the property. An absent property, a failed
// request and another format all give an empty vector, so callers must check before indexing.
std::vector<uint32_t> property(xcb_window_t window, const char* name) {
    auto cookie =
        xcb_get_property(connection(), 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection(), cookie, nullptr), &std::free);
    std::vector<uint32_t> values;
    if (reply && reply->format == 32) {
        auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        // The length is in bytes for this call, so a reply of 12 bytes gives 3 values.
        values.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    return values;
}

xcb_window_t rootWindow() {
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

// Tests the condition before the deadline, so one that already holds returns at once. Qt's events
// are processed between tests because the window under test lives in this same thread and would
// otherwise not react to the window manager.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::string atomName(xcb_atom_t value) {
    std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> reply(
        xcb_get_atom_name_reply(connection(), xcb_get_atom_name(connection(), value), nullptr),
        &std::free);
    if (!reply) {
        return "?";
    }
    // The name in the reply has no terminating zero, so its length must be passed.
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

// Text for failure messages. It asks the server again, so it shows the state after the wait gave
// up, not the one last polled.
std::string describe(xcb_window_t window) {
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection(),
                                        xcb_get_window_attributes(connection(), window), nullptr),
        &std::free);
    std::string text =
        "map state: " + (attributes ? std::to_string(attributes->map_state) : std::string("?")) +
        "; WM_STATE:";
    for (uint32_t value : property(window, "WM_STATE")) {
        text += " " + std::to_string(value);
    }
    text += "; _NET_WM_STATE:";
    for (uint32_t value : property(window, "_NET_WM_STATE")) {
        text += " " + atomName(value);
    }
    text += "; _NET_WM_DESKTOP:";
    for (uint32_t value : property(window, "_NET_WM_DESKTOP")) {
        text += " " + std::to_string(value);
    }
    text += "; _NET_WM_WINDOW_TYPE:";
    for (uint32_t value : property(window, "_NET_WM_WINDOW_TYPE")) {
        text += " " + atomName(value);
    }
    return text;
}

// Managed by the window manager (it set WM_STATE to NormalState) with every wanted state the
// window manager supports (openbox, for one, has no sticky state: all desktops is how it
// sticks a window).
bool managedWithAllHints(xcb_window_t window) {
    const auto wmState = property(window, "WM_STATE");
    if (wmState.empty() || wmState[0] != 1) {
        return false;
    }
    // Read again on each poll, as the window manager may still be filling in its list of supported
    // states.
    const auto supported = property(rootWindow(), "_NET_SUPPORTED");
    const auto states = property(window, "_NET_WM_STATE");
    for (const char* name : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY",
                             "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t wanted = atom(name);
        // A state counts against the window only if the window manager lists it as supported and
        // the window lacks it.
        if (std::find(supported.begin(), supported.end(), wanted) != supported.end() &&
            std::find(states.begin(), states.end(), wanted) == states.end()) {
            return false;
        }
    }
    // 0xFFFFFFFF is the EWMH value for all desktops. The property must hold exactly that one
    // value, so a window without it fails.
    return property(window, "_NET_WM_DESKTOP") == std::vector<uint32_t>{0xFFFFFFFF};
}

TEST(WindowHintsOnX11, WindowManagerKeepsThePetAboveOnEveryDesktop) {
    if (!std::getenv(childVariable)) {
        GTEST_SKIP() << "runs inside WindowHints.RealWindowManagerHonoursTheHints";
    }
    ASSERT_TRUE(hasX11Display());
    ASSERT_TRUE(pumpUntil([] {
        // A running window manager sets this property on the root window, so its presence shows
        // that one has started.
        return !property(rootWindow(), "_NET_SUPPORTING_WM_CHECK").empty();
    })) << "no window manager came up";
    // A window manager that has only just started may drop a map request: wait until it
    // manages a probe window.
    {
        QWidget probe;
        probe.resize(10, 10);
        bool managed = false;
        // Up to 20 tries of about a second each. Hiding and showing again sends a new map request
        // in place of one that was dropped.
        for (int attempt = 0; attempt < 20 && !managed; ++attempt) {
            probe.show();
            const auto id = static_cast<xcb_window_t>(probe.winId());
            managed = pumpUntil(
                [&] {
                    auto state = property(id, "WM_STATE");
                    return !state.empty() && state[0] == 1;
                },
                1s);
            probe.hide();
        }
        ASSERT_TRUE(managed) << "the window manager manages no window";
    }

    const Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                  Qt::WindowDoesNotAcceptFocus;
    // Hints given before the first show, kept across hide and show.
    QWidget before(nullptr, flags);
    before.resize(120, 120);
    // Forces the native window into being. Without it windowHandle() would still be null before
    // the first show.
    before.winId();
    applyFloatingPetWindowHints(before.windowHandle());
    before.show();
    const auto beforeId = static_cast<xcb_window_t>(before.winId());
    EXPECT_TRUE(pumpUntil([&] { return managedWithAllHints(beforeId); })) << describe(beforeId);
    before.hide();
    // Waits until the window manager has let go of the window. Otherwise the check after the next
    // show could pass on properties left from the first one.
    ASSERT_TRUE(pumpUntil([&] {
        // Read once: the window manager may drop the property between two reads.
        const auto state = property(beforeId, "WM_STATE");
        return state.empty() || state[0] != 1;
    }));
    before.show();
    EXPECT_TRUE(pumpUntil([&] { return managedWithAllHints(beforeId); })) << describe(beforeId);

    // Hints given to a window the window manager already has.
    QWidget after(nullptr, flags);
    after.resize(80, 80);
    after.show();
    const auto afterId = static_cast<xcb_window_t>(after.winId());
    // The window must already be managed when the hints arrive. From then on EWMH has a client
    // request state changes by a message to the root window, so this takes another path than the
    // case above.
    ASSERT_TRUE(pumpUntil([&] {
        auto state = property(afterId, "WM_STATE");
        return !state.empty() && state[0] == 1;
    }));
    applyFloatingPetWindowHints(after.windowHandle());
    EXPECT_TRUE(pumpUntil([&] { return managedWithAllHints(afterId); })) << describe(afterId);

    // The parent looks for this line because an exit code of 0 is not proof enough: a run whose
    // test was skipped also exits with 0.
    if (!HasFailure()) {
        std::printf("%s\n", childMarker);
    }
}

TEST(WindowHints, RealWindowManagerHonoursTheHints) {
    // The child's filter already leaves this test out; the check also stops a nested start when
    // the variable is set by hand.
    if (std::getenv(childVariable)) {
        GTEST_SKIP() << "already the child";
    }
    if (!std::filesystem::exists("/usr/bin/Xvfb") || !std::filesystem::exists("/usr/bin/openbox")) {
        GTEST_SKIP() << "needs Xvfb and openbox";
    }
    QProcess xvfb;
    // With -displayfd 1 the server picks a free display itself and writes its number to standard
    // output, so parallel runs do not clash. -noreset keeps it from resetting when its last client
    // disconnects.
    xvfb.start("/usr/bin/Xvfb",
               {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
    ASSERT_TRUE(xvfb.waitForStarted(10000));
    QByteArray number;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The number may arrive in pieces, so it counts as complete only at the newline: "99\n"
    // becomes ":99".
    while (!number.contains('\n') && std::chrono::steady_clock::now() < deadline) {
        xvfb.waitForReadyRead(200);
        number += xvfb.readAllStandardOutput();
    }
    ASSERT_TRUE(number.contains('\n')) << "Xvfb gave no display number";
    const QString display = ":" + QString::fromLatin1(number.trimmed());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    // Leaves the private X server as the only display that openbox and the child can find.
    environment.remove("WAYLAND_DISPLAY");
    QProcess openbox;
    openbox.setProcessEnvironment(environment);
    openbox.setProcessChannelMode(QProcess::MergedChannels);
    openbox.start("/usr/bin/openbox", {"--sm-disable"});
    ASSERT_TRUE(openbox.waitForStarted(10000));

    // Replaces the offscreen choice inherited from this process. Both variables are added after
    // openbox has started, so only the child gets them.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert(childVariable, "1");
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=WindowHintsOnX11.*", "--gtest_color=no"});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool finished = child.waitForFinished(120000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_TRUE(finished);
    // The output of both channels is attached to the failure, since the child's own test messages
    // appear nowhere else.
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(childMarker)) << output.toStdString();

    // Does nothing if the child has finished, and ends it after a timeout. The window manager then
    // stops before the server it is connected to. If an ASSERT returned earlier, the QProcess
    // destructors kill what is still running.
    child.kill();
    child.waitForFinished(5000);
    openbox.terminate();
    if (!openbox.waitForFinished(5000)) {
        openbox.kill();
        openbox.waitForFinished(5000);
    }
    xvfb.terminate();
    if (!xvfb.waitForFinished(5000)) {
        xvfb.kill();
        xvfb.waitForFinished(5000);
    }
}

} // namespace
} // namespace velvo::platform
