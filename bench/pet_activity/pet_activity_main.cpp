// What the living pet and the X server cost in the pet's three everyday states: the real
// program in single-pet mode with the sample pet on a private X desktop (Xvfb, openbox,
// xcompmgr, started as the tests start them), quiet mode so that the pet starts nothing by
// itself. Each run starts a fresh desktop and measures, in this order:
//   rest     the pointer parked away from the pet;
//   pointer  xdotool moving the pointer in circles over the pet, one turn every two seconds,
//            a move every 16 ms (hover and gaze tracking follow it);
//   walk     the pet walking on the desktop (started from its control panel's 桌面散步 tile),
//            measured only while its window moves, walk after walk until the time is full.
// For each state it reads the pet process's CPU share of one core and its context switches per
// second (all threads), its resident memory and threads at the end, and the X server's own CPU
// share over the same time (and, for comparison only, openbox's and xcompmgr's together).
// Then, with the pet ended, the same three states on the same desktop with a bare window in its
// place (velvo_bare_window: a 32-bit window of the pet window's size and place with a shape
// drawn once, reading the pointer events and doing nothing else, walking on its own at the
// pet's pace), read the same way: what the desktop costs without the pet's own work; and again
// with a bare Qt widget of the pet window's kind (velvo_bare_qt_window: one prepared picture,
// pointer events received and dropped, moved the way the pet moves its window): what the
// toolkit costs without the pet's own work.
// Prints every run, then the median of each figure over the runs with its goal beside it.
//
//   velvo_pet_activity [--runs N] [--seconds N] [--program PATH]
// (default 3 runs of 30 s per state, the build tree's bin/velvo; another build's program, to
// compare with, runs with that build's own sample pet).
#include "../process_usage.h"
#include "support/x_session.h"

#include <QGuiApplication>
#include <QRect>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace {

using namespace std::chrono_literals;
using velvo::testing::ChildProcessHandle;
using velvo::testing::VelvoProcess;
using velvo::testing::XSession;
using Clock = std::chrono::steady_clock;

// The panel draws its shadow in this margin around its card (as the panel's tests use it).
constexpr int panelShadowMargin = 14;
// The walk tile's centre on the card: the second tile of the second row.
constexpr int walkTileX = 10 + 58 + 27;
constexpr int walkTileY = 61 + 35 + 15;

// The running totals of the measured client (the pet or the bare window) and the X server at
// one moment.
struct Reading {
    double clientCpu = 0;
    long long clientSwitches = 0;
    double serverCpu = 0;
    double desktopCpu = 0;
    Clock::time_point at;
};

// What one state cost, summed over its measured stretches.
struct StateCost {
    double wall = 0;
    double clientCpu = 0;
    long long clientSwitches = 0;
    double serverCpu = 0;
    double desktopCpu = 0;
    long long residentKB = 0;
    long long threads = 0;

    double cpuShare() const { return wall > 0 ? 100 * clientCpu / wall : 0; }
    double switchesPerSecond() const { return wall > 0 ? clientSwitches / wall : 0; }
    double serverShare() const { return wall > 0 ? 100 * serverCpu / wall : 0; }
    double desktopShare() const { return wall > 0 ? 100 * desktopCpu / wall : 0; }
    double residentMB() const { return residentKB / 1024.0; }
};

// Moves of the pet window, seen as configure notifications on a connection of our own, so that
// watching a walk asks nothing of the X server.
class WindowMoves {
public:
    WindowMoves(const std::string& display, unsigned long window) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, static_cast<xcb_window_t>(window),
                                     XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
        ready_ = true;
    }
    ~WindowMoves() {
        if (connection_) {
            xcb_disconnect(connection_);
        }
    }
    bool ready() const { return ready_; }

    // Drops what has come so far.
    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            std::free(event);
        }
    }
    // Waits up to `timeout` for the next move; whether one came.
    bool waitForMove(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (true) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const bool moved = (event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY;
                std::free(event);
                if (moved) {
                    return true;
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || xcb_connection_has_error(connection_)) {
                return false;
            }
            pollfd descriptor{
                .fd = xcb_get_file_descriptor(connection_), .events = POLLIN, .revents = 0};
            ::poll(&descriptor, 1, static_cast<int>(left.count()));
        }
    }

private:
    xcb_connection_t* connection_ = nullptr;
    bool ready_ = false;
};

// Whether a state's walks follow one another until its time is full, or one walk fills it.
enum class WalkCount { untilTimeIsFull, one };

// The three states of one client process with its top-level window on the session's desktop.
class Run {
public:
    Run(const XSession& session, pid_t client, unsigned long window)
        : session_(session), client_(client), window_(window) {
        const std::vector<pid_t> ids = session.processIds();
        serverPid_ = ids.front();
        desktopPids_.assign(ids.begin() + 1, ids.end());
    }

    Reading read() const {
        return {.clientCpu = velvo::bench::processCpuSeconds(client_),
                .clientSwitches = velvo::bench::processContextSwitches(client_),
                .serverCpu = velvo::bench::processCpuSeconds(serverPid_),
                .desktopCpu = desktopCpuSeconds(),
                .at = Clock::now()};
    }
    static void add(StateCost& cost, const Reading& from, const Reading& to,
                    double leaveOutSeconds = 0) {
        cost.wall += std::chrono::duration<double>(to.at - from.at).count() - leaveOutSeconds;
        cost.clientCpu += to.clientCpu - from.clientCpu;
        cost.clientSwitches += to.clientSwitches - from.clientSwitches;
        cost.serverCpu += to.serverCpu - from.serverCpu;
        cost.desktopCpu += to.desktopCpu - from.desktopCpu;
    }
    void noteMemory(StateCost& cost) const {
        cost.residentKB =
            std::max(cost.residentKB, velvo::bench::processStatusNumber(client_, "VmRSS"));
        cost.threads =
            std::max(cost.threads, velvo::bench::processStatusNumber(client_, "Threads"));
    }

    QRect geometry() const { return session_.windowGeometry(window_).value_or(QRect()); }
    void xdotool(const std::vector<std::string>& arguments,
                 std::chrono::milliseconds timeout = 20s) const {
        session_.run("xdotool", arguments, timeout);
    }
    void park() const { session_.movePointer({5, 5}); }

    StateCost rest(double seconds) const {
        park();
        std::this_thread::sleep_for(1s);
        StateCost cost;
        const Reading before = read();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        add(cost, before, read());
        noteMemory(cost);
        return cost;
    }

    // One xdotool run for the whole stretch, so that no process starts while it is measured.
    StateCost pointer(double seconds) const {
        const QRect pet = geometry();
        const double radius = 0.3 * std::min(pet.width(), pet.height());
        std::vector<std::string> chain;
        const int steps = static_cast<int>(seconds / 0.016);
        for (int i = 0; i < steps; ++i) {
            const double angle = 2 * M_PI * i * 0.016 / 2.0;
            const int x =
                static_cast<int>(std::lround(pet.center().x() + radius * std::cos(angle)));
            const int y =
                static_cast<int>(std::lround(pet.center().y() + radius * std::sin(angle)));
            // A warp and a pixel's step away and back: device motion as a mouse makes it (a warp
            // alone sends no raw motion).
            chain.insert(chain.end(),
                         {"mousemove", std::to_string(x), std::to_string(y), "mousemove_relative",
                          "--", "-1", "0", "mousemove_relative", "1", "0", "sleep", "0.016"});
        }
        StateCost cost;
        const Reading before = read();
        xdotool(chain, std::chrono::milliseconds(static_cast<int>(seconds * 3000) + 10000));
        add(cost, before, read());
        noteMemory(cost);
        park();
        return cost;
    }

    // Walks begun by `startWalk` (false when none began), measured only while the window moves.
    StateCost walk(double seconds, const std::function<bool()>& startWalk, WalkCount count) const {
        StateCost cost;
        WindowMoves moves(session_.display(), window_);
        if (!moves.ready()) {
            return cost;
        }
        for (int attempt = 0; attempt < 60 && cost.wall < seconds; ++attempt) {
            if (count == WalkCount::one && cost.wall > 0) {
                break;
            }
            if (!startWalk()) {
                continue;
            }
            moves.drain();
            park();
            if (!moves.waitForMove(3s)) {
                continue;
            }
            // The walk ends when the window has stood still a moment; that moment is the
            // rest's, so it is left out of the time (its CPU is next to nothing).
            constexpr auto still = 300ms;
            const Reading before = read();
            while (moves.waitForMove(still)) {
            }
            add(cost, before, read(), std::chrono::duration<double>(still).count());
            noteMemory(cost);
        }
        return cost;
    }

    // The pet's walk: right click on the pet and its control panel's walk tile; false when no
    // panel came.
    bool startWalkFromPanel() const {
        const QRect pet = geometry();
        xdotool({"mousemove", std::to_string(pet.center().x()), std::to_string(pet.center().y()),
                 "click", "3"});
        std::optional<QRect> card;
        const auto deadline = Clock::now() + 10s;
        while (!card && Clock::now() < deadline) {
            for (unsigned long id : session_.windowsOfProcess(client_, 200ms)) {
                if (id != window_) {
                    if (const auto frame = session_.windowGeometry(id)) {
                        card = frame->adjusted(panelShadowMargin, panelShadowMargin,
                                               -panelShadowMargin, -panelShadowMargin);
                    }
                }
            }
        }
        if (!card) {
            return false;
        }
        const QPoint tile = card->topLeft() + QPoint(walkTileX, walkTileY);
        xdotool({"mousemove", std::to_string(tile.x()), std::to_string(tile.y()), "click", "1"});
        return true;
    }

private:
    // The window manager's and the compositing manager's CPU together.
    double desktopCpuSeconds() const {
        double total = 0;
        for (pid_t pid : desktopPids_) {
            total += std::max(0.0, velvo::bench::processCpuSeconds(pid));
        }
        return total;
    }

    const XSession& session_;
    pid_t client_;
    unsigned long window_;
    pid_t serverPid_ = 0;
    std::vector<pid_t> desktopPids_;
};

// The three states of one client.
struct StateCosts {
    StateCost rest;
    StateCost pointer;
    StateCost walk;
};

struct RunCosts {
    StateCosts pet;
    StateCosts bareWindow;
    StateCosts bareQtWindow;
};

// The stand-ins measured after the pet, in its place.
struct BareClient {
    const char* program;
    const char* name;
};
constexpr BareClient bareXcbWindow{.program = VELVO_BARE_WINDOW_PROGRAM, .name = "bare window"};
constexpr BareClient bareQtWindow{.program = VELVO_BARE_QT_WINDOW_PROGRAM,
                                  .name = "bare Qt window"};

// A bare client in the pet window's `place`, on the desktop the pet has left. It walks once
// for the whole walking time (started by a signal, so the bench starts no process while it
// measures).
std::optional<StateCosts> measureBareWindow(const XSession& session, const BareClient& client,
                                            QRect place, double seconds) {
    ChildProcessHandle bare(
        {.executable = client.program,
         .arguments = {"--frame", std::to_string(place.x()), std::to_string(place.y()),
                       std::to_string(place.width()), std::to_string(place.height()),
                       "--walk-seconds", std::to_string(seconds)},
         .environment = session.clientEnvironment(),
         .outputFile = session.workDirectory() / (std::string(client.name) + ".log"),
         .inheritedDescriptors = {}});
    const auto windows = session.windowsOfProcess(bare.pid(), 20s);
    if (windows.empty()) {
        std::fprintf(stderr, "the %s did not appear\n", client.name);
        return std::nullopt;
    }
    std::this_thread::sleep_for(3s);
    const Run run(session, bare.pid(), windows.front());
    const QRect frame = run.geometry();
    std::printf("  %s pid %d, %dx%d at (%d, %d)\n", client.name, bare.pid(), frame.width(),
                frame.height(), frame.x(), frame.y());
    std::fflush(stdout);
    const pid_t pid = bare.pid();
    StateCosts costs{.rest = run.rest(seconds),
                     .pointer = run.pointer(seconds),
                     .walk = run.walk(
                         seconds, [pid] { return ::kill(pid, SIGUSR1) == 0; }, WalkCount::one)};
    if (!bare.isRunning()) {
        std::fprintf(stderr, "the %s ended while being measured\n", client.name);
        return std::nullopt;
    }
    bare.stop();
    return costs;
}

std::optional<RunCosts> measureOneRun(double seconds,
                                      const std::optional<std::filesystem::path>& program) {
    XSession session;
    if (!session.isReady()) {
        std::fprintf(stderr, "cannot start the X session: %s\n", session.error().c_str());
        return std::nullopt;
    }
    velvo::testing::VelvoProcessOptions options;
    options.userDefaultsJSON = R"({"Velvo.quietMode": true})";
    options.executable = program;
    VelvoProcess velvo(session, options);
    const auto window = velvo.waitForWindow(20s);
    if (!window) {
        std::fprintf(stderr, "the pet window did not appear:\n%s\n", velvo.output().c_str());
        return std::nullopt;
    }
    std::this_thread::sleep_for(3s);
    std::printf("  pet pid %d, X server pid %d\n", velvo.pid(), session.processIds().front());
    std::fflush(stdout);
    const Run run(session, velvo.pid(), *window);
    // Where the pet rests (and is hovered): the bare window stands there.
    const QRect place = run.geometry();
    const StateCosts pet{
        .rest = run.rest(seconds),
        .pointer = run.pointer(seconds),
        .walk = run.walk(
            seconds, [&run] { return run.startWalkFromPanel(); }, WalkCount::untilTimeIsFull)};
    if (!velvo.isRunning()) {
        std::fprintf(stderr, "the program ended while being measured:\n%s\n",
                     velvo.output().c_str());
        return std::nullopt;
    }
    velvo.stop();
    const auto bare = measureBareWindow(session, bareXcbWindow, place, seconds);
    const auto bareQt = measureBareWindow(session, bareQtWindow, place, seconds);
    if (!bare || !bareQt) {
        return std::nullopt;
    }
    return RunCosts{.pet = pet, .bareWindow = *bare, .bareQtWindow = *bareQt};
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The goals of each state; an empty text where there is none.
struct Goals {
    const char* cpu;
    const char* switches;
    const char* resident;
    const char* threads;
    const char* server;
};

void printRow(const char* state, const StateCost& cost) {
    std::printf("  %-12s %6.1f s  cpu %6.2f %%  switches %7.1f/s  rss %6.1f MB  threads %3lld  "
                "X server %6.2f %%  wm+compositor %6.2f %%\n",
                state, cost.wall, cost.cpuShare(), cost.switchesPerSecond(), cost.residentMB(),
                cost.threads, cost.serverShare(), cost.desktopShare());
}

std::string withGoal(double value, const char* format, const char* goal) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    std::string cell = text;
    if (*goal) {
        cell += std::string(" (") + goal + ")";
    }
    return cell;
}

// The median of each figure of one state over the runs.
void printMedianRow(const char* name, const std::vector<StateCost>& runs, const Goals& goals) {
    std::vector<double> cpu, switches, resident, threads, server, desktop;
    for (const StateCost& cost : runs) {
        cpu.push_back(cost.cpuShare());
        switches.push_back(cost.switchesPerSecond());
        resident.push_back(cost.residentMB());
        threads.push_back(static_cast<double>(cost.threads));
        server.push_back(cost.serverShare());
        desktop.push_back(cost.desktopShare());
    }
    std::printf("%-22s %-18s %-18s %-16s %-12s %-16s %.2f\n", name,
                withGoal(median(cpu), "%.2f", goals.cpu).c_str(),
                withGoal(median(switches), "%.0f", goals.switches).c_str(),
                withGoal(median(resident), "%.1f", goals.resident).c_str(),
                withGoal(median(threads), "%.0f", goals.threads).c_str(),
                withGoal(median(server), "%.2f", goals.server).c_str(), median(desktop));
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    double seconds = 30;
    std::optional<std::filesystem::path> program;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::stod(argv[++i]);
        } else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
            runs = std::max(1, std::stoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--program") && i + 1 < argc) {
            program = std::filesystem::absolute(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--seconds N] [--program PATH]\n", argv[0]);
            return 2;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    std::printf("velvo single-pet mode, sample pet (gaze tracking on), quiet mode; "
                "%d runs of %.0f s per state\n",
                runs, seconds);
    std::vector<RunCosts> all;
    for (int run = 1; run <= runs; ++run) {
        std::printf("run %d\n", run);
        const auto costs = measureOneRun(seconds, program);
        if (!costs) {
            return 1;
        }
        printRow("rest", costs->pet.rest);
        printRow("pointer", costs->pet.pointer);
        printRow("walk", costs->pet.walk);
        printRow("bare rest", costs->bareWindow.rest);
        printRow("bare pointer", costs->bareWindow.pointer);
        printRow("bare walk", costs->bareWindow.walk);
        printRow("Qt rest", costs->bareQtWindow.rest);
        printRow("Qt pointer", costs->bareQtWindow.pointer);
        printRow("Qt walk", costs->bareQtWindow.walk);
        std::fflush(stdout);
        all.push_back(*costs);
    }

    struct State {
        const char* name;
        StateCost StateCosts::*cost;
        Goals goals;
    };
    const State states[] = {
        {"at rest", &StateCosts::rest, {"<= 0.10", "<= 5", "<= 40", "<= 12", ""}},
        {"pointer over the pet", &StateCosts::pointer, {"<= 1.50", "", "", "<= 12", "<= 1.0"}},
        {"walking", &StateCosts::walk, {"<= 1.50", "", "<= 45", "<= 12", "<= 1.0"}},
    };
    std::printf("\nmedian of %d runs (goal in parentheses)\n", runs);
    std::printf("%-22s %-18s %-18s %-16s %-12s %-16s %s\n", "state", "CPU % of a core",
                "switches/s", "RSS MB", "threads", "X server CPU %", "wm+compositor %");
    for (const State& state : states) {
        std::vector<StateCost> pet, bare, bareQt;
        for (const RunCosts& costs : all) {
            pet.push_back(costs.pet.*state.cost);
            bare.push_back(costs.bareWindow.*state.cost);
            bareQt.push_back(costs.bareQtWindow.*state.cost);
        }
        printMedianRow(state.name, pet, state.goals);
        printMedianRow("  bare window", bare, {"", "", "", "", ""});
        printMedianRow("  bare Qt window", bareQt, {"", "", "", "", ""});
    }
    std::printf("bare window: the same state with velvo ended and a bare 32-bit window of the "
                "pet window's size and place in its stead (shape drawn once, pointer events read "
                "and dropped, the walk one ConfigureWindow per step at the pet's pace): the "
                "desktop's own cost\n");
    std::printf("bare Qt window: the same with a Qt widget of the pet window's kind showing one "
                "prepared picture, moved the way the pet moves its window: the toolkit's own "
                "cost\n");
    return 0;
}
