// A private X desktop for end-to-end tests: Xvfb on a free display number, optionally a window
// manager (openbox), a compositing manager (xcompmgr, needed for per-pixel transparency) and a
// tray host (trayer). Everything it starts is stopped when it goes away, also when a test
// fails or throws.
#pragma once

#include "support/child_process_handle.h"

#include <QImage>
#include <QRect>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velvo::testing {

// The D-Bus session bus the session's clients see.
enum class SessionBus {
    // None at all (DBUS_SESSION_BUS_ADDRESS is empty): nothing reaches the user's own bus.
    none,
    // A private bus that starts no services by itself, with a Secret Service on it
    // (gnome-keyring's secrets component, its login keyring unlocked by a throwaway password):
    // what a desktop that can keep a credential offers.
    privateWithKeyring,
};

struct XSessionOptions {
    int width = 1280;
    int height = 800;
    bool windowManager = true;
    bool compositor = true;
    bool tray = false;
    // A solid root window colour such as "#3a7bd5" (xsetroot -solid); none leaves Xvfb's.
    std::optional<std::string> rootColor;
    SessionBus sessionBus = SessionBus::none;
};

// The result of a short helper program run inside the session.
struct CommandResult {
    int exitStatus = -1;
    std::string output;
};

class XConnection;

class XSession {
public:
    explicit XSession(XSessionOptions options = {});
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // False when something could not be started; error() then says what.
    bool isReady() const { return ready_; }
    const std::string& error() const { return error_; }
    // ":N"
    const std::string& display() const { return display_; }
    // The variables a client of this session needs (DISPLAY, no Wayland, Qt on xcb, the
    // session's own bus or none).
    Environment clientEnvironment() const;
    const std::filesystem::path& workDirectory() const { return workDirectory_; }
    // The processes the session started (server, window manager, compositor, tray, bus,
    // keyring).
    std::vector<pid_t> processIds() const;
    // Where the keyring keeps its files (empty without one).
    std::filesystem::path keyringDataFolder() const;

    // Runs a helper program inside the session and waits for it (at most `timeout`).
    CommandResult run(const std::string& executable, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    bool setRootColor(const std::string& colour) const;
    // Puts the pointer at `point` (X pixels, away from the left edge) the way a mouse moves it.
    // xdotool's own move is a warp, for which the server sends no raw motion, so a program that
    // follows the pointer by its raw motion never hears of it; a step of a pixel away and back
    // after the warp is device motion like a mouse's.
    CommandResult movePointer(QPoint point) const;
    // The whole screen (import -window root); a null image on failure. Also kept as `file`
    // when given, for a person to look at.
    QImage screenshot(const std::optional<std::filesystem::path>& file = std::nullopt) const;

    // Visible top-level windows whose _NET_WM_PID is `pid`, waiting up to `timeout` for one.
    std::vector<unsigned long> windowsOfProcess(pid_t pid, std::chrono::milliseconds timeout) const;
    // A window's frame on the root window, in X pixels (top-left origin).
    std::optional<QRect> windowGeometry(unsigned long window) const;
    // The window's property as xprop prints it ("" when absent).
    std::string windowProperty(unsigned long window, const std::string& property) const;

private:
    bool startServer();
    bool startSessionBus();
    bool startKeyring();
    bool waitForWindowManager(std::chrono::milliseconds timeout);
    bool waitForCompositor(std::chrono::milliseconds timeout);
    void stopAll();

    XSessionOptions options_;
    bool ready_ = false;
    std::string error_;
    std::string display_;
    std::filesystem::path workDirectory_;
    ChildProcessHandle server_;
    ChildProcessHandle windowManager_;
    ChildProcessHandle compositor_;
    ChildProcessHandle tray_;
    ChildProcessHandle bus_;
    ChildProcessHandle keyring_;
    std::string busAddress_;
    // Holds the root background pixmap.
    mutable std::shared_ptr<XConnection> background_;
};

// Whether the program can save its settings.
enum class SettingsFolder {
    writable,
    // A regular file stands where the Velvo settings folder belongs, so it cannot be created
    // (root ignores permissions, so a read-only folder would not do).
    cannotBeCreated,
};

struct VelvoProcessOptions {
    // Default: the build tree's bin/velvo.
    std::optional<std::filesystem::path> executable;
    std::vector<std::string> arguments;
    Environment extraEnvironment;
    // Written to the private Velvo/defaults.json before the start (a JSON object's text).
    std::optional<std::string> userDefaultsJSON;
    SettingsFolder settingsFolder = SettingsFolder::writable;
};

// The real program running in an XSession with a throwaway home and XDG folders, so that it
// never sees the user's settings, pets or logs.
class VelvoProcess {
public:
    VelvoProcess(const XSession& session, VelvoProcessOptions options = {});
    ~VelvoProcess();
    VelvoProcess(const VelvoProcess&) = delete;
    VelvoProcess& operator=(const VelvoProcess&) = delete;

    bool started() const { return process_.started(); }
    pid_t pid() const { return process_.pid(); }
    bool isRunning() { return process_.isRunning(); }
    // Its first visible window, waiting up to `timeout`.
    std::optional<unsigned long> waitForWindow(std::chrono::milliseconds timeout);
    // Standard output and standard error so far.
    std::string output() const;
    int stop() { return process_.stop(); }
    // What the program has written to its render log so far.
    std::string renderLog() const;

    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path stateHome() const { return home_ / ".local/state"; }
    std::filesystem::path configHome() const { return home_ / ".config"; }
    std::filesystem::path dataHome() const { return home_ / ".local/share"; }

private:
    const XSession& session_;
    std::filesystem::path root_;
    std::filesystem::path home_;
    std::filesystem::path outputFile_;
    ChildProcessHandle process_;
};

// The build tree (VELVO_BUILD_DIR from the test environment, else the configured one).
std::filesystem::path buildDirectory();

} // namespace velvo::testing
