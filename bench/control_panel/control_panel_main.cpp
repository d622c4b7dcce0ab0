// The control panel of the real program (single-pet mode, sample pet, quiet mode) on a private
// X desktop (Xvfb, openbox, xcompmgr):
// - the time from a right-button press on the pet to the panel's window being mapped, seen on
//   a connection of our own that receives both the raw press and the map notification, so
//   both arrive through the same pipe;
// - the program's CPU share over a window with the panel open and idle, and with it closed.
//
//   velvo_control_panel [--opens N] [--seconds N]
#include "../process_usage.h"
#include "support/x_session.h"

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace {

using Clock = std::chrono::steady_clock;
using velvo::testing::VelvoProcess;
using velvo::testing::XSession;

enum class Seen { rightPress, map, unmap };

// Watches the root window over an X connection that it owns and closes. Events are consumed in the
// order of arrival and those that do not match are dropped, so callers must wait for kinds in the
// order they expect them.
class DesktopWatch {
public:
    explicit DesktopWatch(const std::string& display) {
        // xcb_connect returns an object even when it fails, and that object must be disconnected
        // too. The early return therefore leaves ready_ false and the cleanup to the destructor.
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        // Reports the mapping and unmapping of the root's direct children. waitFor compares no
        // window ids, so any such window counts as a match.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        const auto* extension = xcb_get_extension_data(connection_, &xcb_input_id);
        if (extension && extension->present) {
            // The client has to announce its XInput version before it selects XInput 2 events. The
            // reply is waited for and freed without being read.
            free(xcb_input_xi_query_version_reply(
                connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr));
            // The request expects the header and its mask words directly behind one another, so
            // they are laid out in one struct and passed by the address of the header. The 1 is
            // the mask length in 32-bit words.
            struct {
                xcb_input_event_mask_t head;
                uint32_t mask;
            } selection = {{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                           XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
            xcb_input_xi_select_events(connection_, root_, 1, &selection.head);
            // Remembered to recognise XInput events later: they arrive as generic events carrying
            // this opcode. It stays 0 if the extension is absent, which keeps ready_ false.
            opcode_ = extension->major_opcode;
        }
        // xcb only queues requests; without the flush the selection might not reach the server
        // before the first click.
        xcb_flush(connection_);
        ready_ = opcode_ != 0;
    }
    ~DesktopWatch() {
        if (connection_) {
            xcb_disconnect(connection_);
        }
    }
    bool ready() const { return ready_; }

    // Waits for the next event of the kind; its arrival time.
    std::optional<Clock::time_point> waitFor(Seen kind, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            // Empties everything already received before sleeping. On a match it returns at once
            // and leaves later events queued, so a map that follows closely on a press is still
            // there for the next call.
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                // Taken as the event leaves the queue, before it is examined, so press and map
                // carry the same small overhead.
                const auto now = Clock::now();
                // The top bit only marks events sent by another client, so it is masked off before
                // the type is compared.
                const int type = event->response_type & 0x7f;
                bool match = false;
                if (type == XCB_GE_GENERIC) {
                    auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
                    // A generic event matches only if it belongs to XInput, is a raw press and
                    // names button 3, the right one.
                    match =
                        kind == Seen::rightPress && generic->extension == opcode_ &&
                        generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS &&
                        reinterpret_cast<xcb_input_raw_button_press_event_t*>(event)->detail == 3;
                } else if (type == XCB_MAP_NOTIFY) {
                    match = kind == Seen::map;
                } else if (type == XCB_UNMAP_NOTIFY) {
                    match = kind == Seen::unmap;
                }
                // xcb hands over each event as allocated memory. It is freed on every path, which
                // is possible because match was worked out beforehand.
                free(event);
                if (match) {
                    return now;
                }
            }
            // Wakes as soon as data arrives, so the 20 ms do not coarsen the measured times. They
            // only bound how late the deadline is noticed.
            pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&descriptor, 1, 20);
        }
        return std::nullopt;
    }
    // Throws away what has piled up, so that the next waitFor cannot match an event from before
    // the action being measured.
    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            free(event);
        }
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    uint8_t opcode_ = 0;
    bool ready_ = false;
};

void xdotool(const XSession& session, const std::vector<std::string>& arguments) {
    session.run("xdotool", arguments);
}

// Divides by the time that really passed, as a sleep may run long. 0.05 CPU seconds over 10
// seconds give 0.5; several busy threads can exceed 100.
double cpuShare(pid_t pid, double seconds) {
    const double before = velvo::bench::processCpuSeconds(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double after = velvo::bench::processCpuSeconds(pid);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return 100 * (after - before) / elapsed;
}

} // namespace

int main(int argc, char** argv) {
    int opens = 10;
    double seconds = 10;
    // Each option takes the argument after it. Anything else, including an option that comes last
    // without its value, prints the usage and exits with 2.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--opens") && i + 1 < argc) {
            opens = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::stod(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--opens N] [--seconds N]\n", argv[0]);
            return 2;
        }
    }
    // Set before the application object is created, so this process's own Qt needs no display; it
    // is the tested program that shows windows.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    XSession session({.rootColor = std::string("#3a7bd5")});
    if (!session.isReady()) {
        std::fprintf(stderr, "cannot start the X session: %s\n", session.error().c_str());
        return 1;
    }
    velvo::testing::VelvoProcessOptions options;
    options.userDefaultsJSON = R"({"Velvo.quietMode": true})";
    VelvoProcess velvo(session, options);
    const auto petWindow = velvo.waitForWindow(std::chrono::seconds(20));
    if (!petWindow) {
        std::fprintf(stderr, "the pet window did not appear:\n%s\n", velvo.output().c_str());
        return 1;
    }
    const auto pet = session.windowGeometry(*petWindow);
    // Connected only after the pet window has appeared, so the mapping of that window is not among
    // the events watched.
    DesktopWatch watch(session.display());
    if (!pet || !watch.ready()) {
        std::fprintf(stderr, "cannot watch the desktop\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const QPoint center = pet->center();
    std::vector<double> latencies;
    for (int i = 0; i < opens; ++i) {
        xdotool(session, {"mousemove", std::to_string(center.x()), std::to_string(center.y())});
        // Removes events left from the previous round; an old map still in the queue would
        // otherwise be taken for the panel.
        watch.drain();
        // The click runs beside the watch, so each event is timed as it arrives.
        std::thread click([&session] { xdotool(session, {"click", "3"}); });
        // The press is awaited before the map because a wait discards other kinds: asking for the
        // map first would drop the press.
        const auto pressed = watch.waitFor(Seen::rightPress, std::chrono::seconds(10));
        const auto mapped = watch.waitFor(Seen::map, std::chrono::seconds(10));
        // Joined before the results are checked, since returning while the thread is still
        // joinable would terminate the program.
        click.join();
        if (!pressed || !mapped) {
            std::fprintf(stderr, "open %d: the panel did not appear\n", i + 1);
            return 1;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(*mapped - *pressed).count());
        // A left click away from the pet closes the panel, and the wait for its unmapping keeps
        // the rounds apart. It is skipped after the last round, so the panel is still open for the
        // CPU measurement below.
        if (i + 1 < opens) {
            xdotool(session, {"mousemove", "200", "200"});
            xdotool(session, {"click", "1"});
            watch.waitFor(Seen::unmap, std::chrono::seconds(10));
        }
    }
    // Sorting makes the first and last values the minimum and maximum. The median is the element
    // at size / 2, for ten values the sixth, so no two middle values are averaged.
    std::sort(latencies.begin(), latencies.end());
    double sum = 0;
    for (double l : latencies) {
        sum += l;
    }
    std::printf("right press on the pet to panel mapped, %d opens (the panel waits 80 ms by "
                "design):\n  min %.1f ms, median %.1f ms, mean %.1f ms, max %.1f ms\n",
                opens, latencies.front(), latencies[latencies.size() / 2], sum / latencies.size(),
                latencies.back());

    // The pointer rests away from the pet and the panel, so nothing hovers.
    xdotool(session, {"mousemove", "200", "200"});
    // Lets the work of opening the panel die down, so the window that follows measures the idle
    // state. The same pause follows the closing below.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double open = cpuShare(velvo.pid(), seconds);
    // Closes the panel that the last round left open, and the unmapping is awaited before the
    // second measurement.
    xdotool(session, {"click", "1"});
    watch.waitFor(Seen::unmap, std::chrono::seconds(10));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double closed = cpuShare(velvo.pid(), seconds);
    std::printf("cpu over %.0f s, pet idle in quiet mode: panel open %.2f %%, panel closed %.2f %% "
                "of one core\n",
                seconds, open, closed);
    velvo.stop();
    return 0;
}
