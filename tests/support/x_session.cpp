/*
 * Runs a private X display with optional helper programs, and a Velvo process with a home of its
 * own, for end-to-end tests. The session's constructor starts its children in order of need and
 * waits for each to report or show that it is up. A failure stops them all and leaves a message in
 * error_, with ready_ still false. Most questions about the display are answered by running a
 * command-line tool through run(), or over a short-lived X connection. Both rely on the display
 * number and bus address found during the start.
 */
#include "support/x_session.h"

#include <QColor>
#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace fs = std::filesystem;

namespace velvo::testing {
namespace {

// An unset or empty TMPDIR falls back to /tmp. mkdtemp creates the folder for its owner alone and
// writes the final name into the pattern, which is then returned.
fs::path makePrivateDirectory(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot create a private folder for " + prefix);
    }
    return pattern;
}

// A file that cannot be opened reads as empty, so a missing log does not add a second failure to
// an error message.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads from `fd` until a line feed arrives (what a server writes once it is ready), the writer
// goes away or the deadline passes. The line without its line feed, or nothing.
std::optional<std::string> readReadyLine(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string text;
    while (text.find('\n') == std::string::npos) {
        // The time left is worked out anew in each round, so a line that arrives in pieces cannot
        // stretch the deadline. Less than one millisecond rounds down to zero and counts as
        // expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Zero means that the write end was closed, typically because the server exited before it
        // was ready.
        if (n <= 0) {
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text.substr(0, text.find('\n'));
}

// Starts a server that writes one line to a descriptor it is handed once it is ready
// (`arguments` builds its command line from that descriptor's number), and waits for the line.
// The line, or nothing with `error` saying why.
std::optional<std::string>
startReportingReady(ChildProcessHandle& child, const std::string& executable,
                    const std::function<std::vector<std::string>(const std::string&)>& arguments,
                    const fs::path& log, std::string& error) {
    int pipeFds[2];
    // Both ends close on exec, so that unrelated children do not inherit them and hold the pipe
    // open. The write end is therefore named explicitly for the child below.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = "cannot create a pipe for " + executable;
        return std::nullopt;
    }
    try {
        // The command line carries this process's number for the write end, so the child must see
        // the descriptor under that same number.
        child = ChildProcessHandle(
            {executable, arguments(std::to_string(pipeFds[1])), {}, log, {pipeFds[1]}});
    } catch (const std::exception& failure) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        error = failure.what();
        return std::nullopt;
    }
    ::close(pipeFds[1]);
    // This process's own write end has to be closed by now. Otherwise a server that dies would
    // never cause an end of file, and the wait would last the full 20 seconds.
    const auto line =
        readReadyLine(pipeFds[0], std::chrono::steady_clock::now() + std::chrono::seconds(20));
    ::close(pipeFds[0]);
    // An empty line is a failure too, since callers use the line as a display number or an
    // address.
    if (!line || line->empty()) {
        error = executable + " did not start: " + readFile(log);
        return std::nullopt;
    }
    return line;
}

} // namespace

// One connection per question: the session's helpers are short and this keeps the harness
// free of shared X state.
class XConnection {
public:
    explicit XConnection(const std::string& display) {
        // xcb_connect returns an object even when it fails, and that object must be released as
        // well. A null pointer then marks the failure; test the connection with its bool
        // conversion before calling root or atom.
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
        }
    }
    ~XConnection() {
        if (connection_) {
            xcb_disconnect(connection_);
        }
    }
    explicit operator bool() const { return connection_ != nullptr; }
    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const {
        return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }

    xcb_atom_t atom(const std::string& name) const {
        // The 0 asks the server to create the atom if it does not exist, so a waiting test can
        // look it up before the helper has started using the name.
        auto cookie = xcb_intern_atom(connection_, 0, name.size(), name.c_str());
        auto* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        // Replies are allocated by xcb and freed by the caller; free accepts the null of a failed
        // request.
        std::free(reply);
        return atom;
    }

private:
    xcb_connection_t* connection_ = nullptr;
};

namespace {

// The predicate runs before the clock is checked, so it is tried at least once even with a zero
// timeout. A slow predicate can make the wait longer than the timeout.
template <typename Predicate>
bool waitUntil(std::chrono::milliseconds timeout, Predicate predicate) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (predicate()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace

// The environment variable wins over the path compiled in, and the current directory is used only
// when neither is given.
fs::path buildDirectory() {
    const char* fromEnvironment = std::getenv("VELVO_BUILD_DIR");
    if (fromEnvironment && *fromEnvironment) {
        return fromEnvironment;
    }
#ifdef VELVO_BUILD_DIR
    return VELVO_BUILD_DIR;
#else
    return fs::current_path();
#endif
}

// Exceptions are caught inside the constructor, so the object always comes to exist and its
// destructor runs to delete the work folder. Callers learn of a failure from the session's state
// instead.
XSession::XSession(XSessionOptions options) : options_(std::move(options)) {
    try {
        workDirectory_ = makePrivateDirectory("velvo-xsession-");
        // The keyring needs the bus address, and || makes sure it is tried only after the bus has
        // started.
        if (options_.sessionBus == SessionBus::privateWithKeyring &&
            (!startSessionBus() || !startKeyring())) {
            stopAll();
            return;
        }
        if (!startServer()) {
            stopAll();
            return;
        }
        // This has to come after startServer, which sets the display number that clientEnvironment
        // copies.
        const Environment helperEnvironment = [&] {
            Environment environment = clientEnvironment();
            // The helpers must not read the user's own configuration.
            environment.emplace_back("HOME", workDirectory_.string());
            environment.emplace_back("XDG_CONFIG_HOME", (workDirectory_ / "config").string());
            return environment;
        }();
        if (options_.rootColor && !setRootColor(*options_.rootColor)) {
            error_ = "xsetroot failed";
            stopAll();
            return;
        }
        if (options_.windowManager) {
            windowManager_ = ChildProcessHandle({"openbox",
                                                 {"--sm-disable"},
                                                 helperEnvironment,
                                                 workDirectory_ / "openbox.log",
                                                 {}});
            // Later helpers and tests depend on a working window manager, so its announcement on
            // the root window is awaited, not just its launch.
            if (!waitForWindowManager(std::chrono::seconds(15))) {
                error_ = "openbox did not start: " + readFile(workDirectory_ / "openbox.log");
                stopAll();
                return;
            }
        }
        if (options_.compositor) {
            compositor_ = ChildProcessHandle(
                {"xcompmgr", {}, helperEnvironment, workDirectory_ / "xcompmgr.log", {}});
            if (!waitForCompositor(std::chrono::seconds(15))) {
                error_ = "xcompmgr did not start: " + readFile(workDirectory_ / "xcompmgr.log");
                stopAll();
                return;
            }
        }
        if (options_.tray) {
            tray_ = ChildProcessHandle({"trayer",
                                        {"--edge", "top", "--align", "right", "--widthtype",
                                         "request", "--height", "24", "--SetDockType", "true"},
                                        helperEnvironment,
                                        workDirectory_ / "trayer.log",
                                        {}});
            XConnection x(display_);
            const xcb_atom_t trayAtom =
                x ? x.atom("_NET_SYSTEM_TRAY_S0") : xcb_atom_t{XCB_ATOM_NONE};
            // The tray is up once some client owns the tray selection of screen 0. The atom is the
            // same throughout, so only the owner is asked for again in each round.
            const bool trayUp =
                x && waitUntil(std::chrono::seconds(15), [&] {
                    auto* reply = xcb_get_selection_owner_reply(
                        x.get(), xcb_get_selection_owner(x.get(), trayAtom), nullptr);
                    const bool owned = reply && reply->owner != XCB_NONE;
                    std::free(reply);
                    return owned;
                });
            if (!trayUp) {
                error_ = "trayer did not start: " + readFile(workDirectory_ / "trayer.log");
                stopAll();
                return;
            }
        }
        // Reached only when every requested helper is up; each failure above returns or throws
        // before it.
        ready_ = true;
    } catch (const std::exception& failure) {
        error_ = failure.what();
        stopAll();
    }
}

XSession::~XSession() {
    // The children go first, because their logs and the bus socket lie in the folder removed next.
    stopAll();
    std::error_code ignored;
    if (!workDirectory_.empty()) {
        fs::remove_all(workDirectory_, ignored);
    }
}

bool XSession::startServer() {
    // A width of 800 and a height of 600 give "800x600x24". setRootColor relies on the depth of 24
    // when it packs a colour into a pixel.
    const std::string screen =
        std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24";
    // Xvfb writes its display number once it accepts connections.
    const auto number = startReportingReady(
        server_, "Xvfb",
        [&](const std::string& fd) {
            // With -displayfd the server picks a free display number itself, so sessions running
            // side by side do not collide. -noreset keeps its state, such as root window
            // properties, when the last client disconnects.
            return std::vector<std::string>{"-displayfd", fd,        "-noreset", "-nolisten",
                                            "tcp",        "-screen", "0",        screen};
        },
        workDirectory_ / "xvfb.log", error_);
    if (!number) {
        return false;
    }
    // Xvfb reports the bare number, so "99" becomes ":99".
    display_ = ":" + *number;
    return true;
}

bool XSession::startSessionBus() {
    // A configuration of its own: the system's session configuration would start services
    // (accessibility, portals, the keyring) on demand, which the tests must not depend on.
    const fs::path configuration = workDirectory_ / "session-bus.conf";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the daemon reads it.
    std::ofstream(configuration)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path="
        << (workDirectory_ / "session-bus").string()
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    // The daemon prints its address once it listens.
    const auto address = startReportingReady(
        bus_, "dbus-daemon",
        [&](const std::string& fd) {
            // --nofork keeps the daemon in the process that was started, so stopping bus_ stops
            // the daemon itself.
            return std::vector<std::string>{"--config-file=" + configuration.string(), "--nofork",
                                            "--nopidfile", "--print-address=" + fd};
        },
        workDirectory_ / "dbus-daemon.log", error_);
    if (!address) {
        return false;
    }
    busAddress_ = *address;
    return true;
}

// Needs busAddress_ to be set already. The password goes to the daemon through a pipe, and run()
// is then used to ask the bus whether the service has appeared.
bool XSession::startKeyring() {
    const fs::path home = workDirectory_ / "keyring";
    const fs::path runtime = home / "runtime";
    fs::create_directories(keyringDataFolder());
    fs::create_directories(runtime);
    // The runtime folder is limited to its owner, as the XDG rules ask.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    // A password nobody knows: the keyring is unlocked once, at its start, and never asks.
    std::string password(32, '0');
    {
        std::ifstream random("/dev/urandom", std::ios::binary);
        static constexpr char hex[] = "0123456789abcdef";
        for (char& c : password) {
            // The low four bits of each byte choose a digit: 0xa7 & 15 is 7, giving '7'. The 32
            // digits thus carry 128 bits.
            c = hex[static_cast<unsigned char>(random.get()) & 15];
        }
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error_ = "cannot create a pipe for gnome-keyring-daemon";
        return false;
    }
    // The password is written before the daemon exists. That does not block, because 32 bytes fit
    // in the pipe's buffer. Closing the write end afterwards lets the daemon see the end of its
    // input.
    const bool written = ::write(pipeFds[1], password.data(), password.size()) ==
                         static_cast<ssize_t>(password.size());
    ::close(pipeFds[1]);
    if (!written) {
        ::close(pipeFds[0]);
        error_ = "cannot hand gnome-keyring-daemon its password";
        return false;
    }
    try {
        const ChildProcessOptions options{"gnome-keyring-daemon",
                                          {"--foreground", "--unlock", "--components=secrets"},
                                          {{"DBUS_SESSION_BUS_ADDRESS", busAddress_},
                                           {"HOME", home.string()},
                                           {"XDG_DATA_HOME", (home / "data").string()},
                                           {"XDG_CONFIG_HOME", (home / "config").string()},
                                           {"XDG_CACHE_HOME", (home / "cache").string()},
                                           {"XDG_RUNTIME_DIR", runtime.string()},
                                           {"DISPLAY", ""},
                                           {"WAYLAND_DISPLAY", ""},
                                           {"GNOME_KEYRING_CONTROL", ""}},
                                          workDirectory_ / "gnome-keyring.log",
                                          {}};
        // The read end becomes the input from which --unlock takes the password. This process's
        // copy is closed on both the failing and the succeeding path.
        keyring_ = ChildProcessHandle(options, pipeFds[0]);
    } catch (const std::exception& failure) {
        ::close(pipeFds[0]);
        error_ = failure.what();
        return false;
    }
    ::close(pipeFds[0]);
    // Ready once the Secret Service's name is on the bus.
    const bool owned = waitUntil(std::chrono::seconds(20), [&] {
        if (!keyring_.isRunning()) {
            return false;
        }
        // No X server runs yet, so DISPLAY is still empty here; dbus-send needs only the bus
        // address.
        const CommandResult reply =
            run("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                              "string:org.freedesktop.secrets"});
        return reply.output.find("boolean true") != std::string::npos;
    });
    if (!owned) {
        error_ =
            "gnome-keyring-daemon did not start: " + readFile(workDirectory_ / "gnome-keyring.log");
        return false;
    }
    return true;
}

fs::path XSession::keyringDataFolder() const {
    // An empty path tells the caller that this session has no keyring. Otherwise the folder must
    // match the XDG_DATA_HOME that startKeyring gives the daemon.
    if (options_.sessionBus != SessionBus::privateWithKeyring) {
        return {};
    }
    return workDirectory_ / "keyring/data";
}

bool XSession::waitForWindowManager(std::chrono::milliseconds timeout) {
    XConnection x(display_);
    if (!x) {
        return false;
    }
    const xcb_atom_t check = x.atom("_NET_SUPPORTING_WM_CHECK");
    return waitUntil(timeout, [&] {
        // A window manager that has exited can leave its property behind, so the property alone
        // would not prove that it runs.
        if (!windowManager_.isRunning()) {
            return false;
        }
        // The length of 1 counts 32-bit units, enough for one window id. An absent property has
        // length 0 and fails the test for 4 bytes.
        auto cookie = xcb_get_property(x.get(), 0, x.root(), check, XCB_ATOM_WINDOW, 0, 1);
        auto* reply = xcb_get_property_reply(x.get(), cookie, nullptr);
        const bool present = reply && xcb_get_property_value_length(reply) >= 4;
        std::free(reply);
        return present;
    });
}

bool XSession::waitForCompositor(std::chrono::milliseconds timeout) {
    XConnection x(display_);
    if (!x) {
        return false;
    }
    // By convention a compositing manager owns the selection _NET_WM_CM_S<n> for screen n, here
    // screen 0.
    const xcb_atom_t selection = x.atom("_NET_WM_CM_S0");
    const bool owned = waitUntil(timeout, [&] {
        if (!compositor_.isRunning()) {
            return false;
        }
        auto* reply = xcb_get_selection_owner_reply(
            x.get(), xcb_get_selection_owner(x.get(), selection), nullptr);
        const bool result = reply && reply->owner != XCB_NONE;
        std::free(reply);
        return result;
    });
    return owned;
}

void XSession::stopAll() {
    // The background connection closes while the server still runs, X clients stop before their
    // server, and the keyring before its bus. After a failed start this runs twice, from the
    // constructor and the destructor, so it has to cope with children that never started or have
    // stopped already.
    background_.reset();
    tray_.stop();
    compositor_.stop();
    windowManager_.stop();
    server_.stop();
    keyring_.stop();
    bus_.stop();
    ready_ = false;
}

std::vector<pid_t> XSession::processIds() const {
    std::vector<pid_t> ids;
    for (const ChildProcessHandle* child :
         {&server_, &windowManager_, &compositor_, &tray_, &bus_, &keyring_}) {
        if (child->started()) {
            ids.push_back(child->pid());
        }
    }
    return ids;
}

Environment XSession::clientEnvironment() const {
    // The values are taken at the time of the call, so an environment built before the server or
    // bus is up holds empty strings for them.
    return {{"DISPLAY", display_},
            {"WAYLAND_DISPLAY", ""},
            {"QT_QPA_PLATFORM", "xcb"},
            // The session's own bus, or none; never the user's.
            {"DBUS_SESSION_BUS_ADDRESS", busAddress_}};
}

CommandResult XSession::run(const std::string& executable,
                            const std::vector<std::string>& arguments,
                            std::chrono::milliseconds timeout) const {
    CommandResult result;
    // Output goes to a file, not a pipe, so a command that prints a lot cannot block on a full
    // buffer, and one that times out still leaves what it wrote. The unique name lets several
    // commands run at once.
    std::string pattern = (workDirectory_ / "command-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        return result;
    }
    ::close(fd);
    {
        Environment environment = clientEnvironment();
        environment.emplace_back("HOME", workDirectory_.string());
        ChildProcessHandle child({executable, arguments, environment, fs::path(pattern), {}});
        const auto status = child.waitForExit(timeout);
        // No status means that the timeout passed; the command is then stopped and the result of
        // stopping it is reported.
        result.exitStatus = status ? *status : child.stop();
    }
    result.output = readFile(pattern);
    std::error_code ignored;
    fs::remove(pattern, ignored);
    return result;
}

CommandResult XSession::movePointer(QPoint point) const {
    // Moving to the place where the pointer already is would cause no motion, so it also steps one
    // pixel left and back: (100, 50), (99, 50), (100, 50). The "--" keeps -1 from being read as an
    // option.
    return run("xdotool", {"mousemove", std::to_string(point.x()), std::to_string(point.y()),
                           "mousemove_relative", "--", "-1", "0", "mousemove_relative", "1", "0"});
}

bool XSession::setRootColor(const std::string& colour) const {
    // xsetroot sets the window's own background, which is what shows without a compositor.
    if (run("xsetroot", {"-solid", colour}).exitStatus != 0) {
        return false;
    }
    // A compositing manager paints the root from the desktop-background pixmap property, not
    // from the window's background colour: give it a pixmap of that colour too.
    const QColor parsed(QString::fromStdString(colour));
    // One connection is kept for all calls, because the server frees a client's pixmaps when that
    // client disconnects, and the root properties would then name a pixmap that is gone.
    if (!background_) {
        background_ = std::make_shared<XConnection>(display_);
    }
    XConnection& x = *background_;
    // The colour has to be understood by both xsetroot and QColor, so a name known to only one of
    // them fails.
    if (!x || !parsed.isValid()) {
        return false;
    }
    xcb_connection_t* c = x.get();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    // One pixel is enough, as a background pixmap is repeated over the whole window.
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, 1, 1);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    // Eight bits per channel, red highest: 0x3a, 0x7b and 0xd5 give 0x3a7bd5.
    const uint32_t pixel = (static_cast<uint32_t>(parsed.red()) << 16) |
                           (static_cast<uint32_t>(parsed.green()) << 8) |
                           static_cast<uint32_t>(parsed.blue());
    xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND, &pixel);
    const xcb_rectangle_t whole{0, 0, 1, 1};
    xcb_poly_fill_rectangle(c, pixmap, gc, 1, &whole);
    xcb_free_gc(c, gc);
    // Not _XSETROOT_ID: xsetroot kills the client that owns the pixmap named there.
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, x.atom(name), XCB_ATOM_PIXMAP,
                            32, 1, &pixmap);
    }
    // The pixmap lives as long as this connection, which the session keeps open.
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    // xcb buffers requests, and with the connection left open nothing else would be sure to send
    // the last ones. The clear before it has zero width and height, which means the whole root
    // window.
    xcb_flush(c);
    return true;
}

QImage XSession::screenshot(const std::optional<fs::path>& file) const {
    const fs::path target = file ? *file : workDirectory_ / "screenshot.png";
    // The png: prefix fixes the format whatever extension the target has. Without a file of the
    // caller's, each screenshot overwrites the last one in the work folder.
    if (run("import", {"-window", "root", "png:" + target.string()}).exitStatus != 0) {
        return {};
    }
    QImage image(QString::fromStdString(target.string()));
    // One known format without alpha lets tests compare pixels directly; an image that failed to
    // load stays null.
    return image.convertToFormat(QImage::Format_RGB32);
}

std::vector<unsigned long> XSession::windowsOfProcess(pid_t pid,
                                                      std::chrono::milliseconds timeout) const {
    std::vector<unsigned long> windows;
    waitUntil(timeout, [&] {
        // Each try starts from an empty list. The wait ends with the first try that finds a
        // window, so windows that the process opens later are not included, and a timeout returns
        // an empty list.
        windows.clear();
        const CommandResult found =
            run("xdotool", {"search", "--onlyvisible", "--pid", std::to_string(pid)});
        std::istringstream lines(found.output);
        std::string line;
        while (std::getline(lines, line)) {
            // Window ids are decimal numbers. Other lines, such as messages, are skipped because
            // stoul would throw on them.
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
                windows.push_back(std::stoul(line));
            }
        }
        return !windows.empty();
    });
    return windows;
}

std::optional<QRect> XSession::windowGeometry(unsigned long window) const {
    XConnection x(display_);
    if (!x) {
        return std::nullopt;
    }
    auto* geometry = xcb_get_geometry_reply(
        x.get(), xcb_get_geometry(x.get(), static_cast<xcb_window_t>(window)), nullptr);
    if (!geometry) {
        return std::nullopt;
    }
    // A window's own position is relative to its parent, which is a frame once a window manager
    // has wrapped it. Translating its corner (0, 0) to the root gives screen coordinates: a window
    // at (2, 20) in a borderless frame at (100, 100) yields (102, 120).
    auto* translated = xcb_translate_coordinates_reply(
        x.get(),
        xcb_translate_coordinates(x.get(), static_cast<xcb_window_t>(window), x.root(), 0, 0),
        nullptr);
    std::optional<QRect> result;
    // The window can vanish between the two requests, in which case there is no result.
    if (translated) {
        result = QRect(translated->dst_x, translated->dst_y, geometry->width, geometry->height);
    }
    std::free(translated);
    std::free(geometry);
    return result;
}

std::string XSession::windowProperty(unsigned long window, const std::string& property) const {
    // The result is the text xprop prints, with the property's name in it, not the bare value. A
    // failed command gives an empty string.
    const CommandResult result = run("xprop", {"-id", std::to_string(window), property});
    return result.exitStatus == 0 ? result.output : std::string();
}

VelvoProcess::VelvoProcess(const XSession& session, VelvoProcessOptions options)
    : session_(session) {
    // Everything the process reads or writes by way of its home and XDG folders lies under one
    // private root, so runs do not affect each other or the user's files.
    root_ = makePrivateDirectory("velvo-home-");
    home_ = root_ / "home";
    for (const fs::path& folder : {home_ / ".config/Velvo", home_ / ".local/share",
                                   home_ / ".local/state", home_ / ".cache", root_ / "runtime"}) {
        fs::create_directories(folder);
    }
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // A plain file takes the folder's place, so creating a folder of that name fails. The folder
    // is still empty here, which fs::remove requires. Any userDefaultsJSON is ignored in this
    // case.
    if (options.settingsFolder == SettingsFolder::cannotBeCreated) {
        fs::remove(home_ / ".config/Velvo");
        std::ofstream(home_ / ".config/Velvo") << "not a folder";
    } else if (options.userDefaultsJSON) {
        std::ofstream(home_ / ".config/Velvo/defaults.json") << *options.userDefaultsJSON;
    }
    Environment environment = session.clientEnvironment();
    environment.insert(environment.end(), {{"HOME", home_.string()},
                                           {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                                           {"XDG_DATA_HOME", (home_ / ".local/share").string()},
                                           {"XDG_STATE_HOME", (home_ / ".local/state").string()},
                                           {"XDG_CACHE_HOME", (home_ / ".cache").string()},
                                           {"XDG_RUNTIME_DIR", (root_ / "runtime").string()}});
    environment.insert(environment.end(), options.extraEnvironment.begin(),
                       options.extraEnvironment.end());
    outputFile_ = root_ / "output.log";
    const fs::path executable =
        options.executable ? *options.executable : buildDirectory() / "bin/velvo";
    process_ =
        ChildProcessHandle({executable.string(), options.arguments, environment, outputFile_, {}});
}

VelvoProcess::~VelvoProcess() {
    // The process is stopped first so that it cannot write into the folder while it is being
    // removed.
    process_.stop();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::optional<unsigned long> VelvoProcess::waitForWindow(std::chrono::milliseconds timeout) {
    // When several windows are found, the first one xdotool lists is returned.
    const auto windows = session_.windowsOfProcess(process_.pid(), timeout);
    if (windows.empty()) {
        return std::nullopt;
    }
    return windows.front();
}

std::string VelvoProcess::output() const {
    return readFile(outputFile_);
}

std::string VelvoProcess::renderLog() const {
    // A log that does not exist yet reads as empty, so a test can ask repeatedly until the text it
    // expects appears.
    return readFile(stateHome() / "Velvo/Velvo-render.log");
}

} // namespace velvo::testing
