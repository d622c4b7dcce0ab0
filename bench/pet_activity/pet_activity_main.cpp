// What the living pet costs while it does something: the real program in single-pet mode with
// the sample pet on a private X desktop (Xvfb, openbox, xcompmgr). Reports the process's CPU
// use as a share of one core, from /proc/<pid>/stat, in three phases:
//   rest     the pointer parked away from the pet;
//   pointer  xdotool moving the pointer in circles around the pet, so gaze tracking follows;
//   walk     the pet walking on the desktop (started from its right-click menu), measured only
//            while its window moves.
// Quiet mode keeps the pet from starting anything by itself.
//
//   velvo_pet_activity [--seconds N]
#include "../process_usage.h"
#include "support/x_session.h"

#include <QGuiApplication>
#include <QRect>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using velvo::testing::VelvoProcess;
using velvo::testing::XSession;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Phase {
    double cpu = 0;
    double wall = 0;
    double share() const { return wall > 0 ? 100 * cpu / wall : 0; }
};

class Bench {
public:
    Bench(const XSession& session, VelvoProcess& velvo, unsigned long window)
        : session_(session), velvo_(velvo), window_(window) {}

    QRect geometry() const { return session_.windowGeometry(window_).value_or(QRect()); }
    void xdotool(const std::vector<std::string>& arguments,
                 std::chrono::milliseconds timeout = 20s) const {
        session_.run("xdotool", arguments, timeout);
    }
    void park() const { xdotool({"mousemove", "5", "5"}); }

    Phase rest(double seconds) const {
        park();
        std::this_thread::sleep_for(1s);
        const double before = velvo::bench::processCpuSeconds(velvo_.pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return {velvo::bench::processCpuSeconds(velvo_.pid()) - before, secondsSince(start)};
    }

    // One xdotool run that moves the pointer every 16 ms around a circle of 300 pixels about
    // the pet, one turn every two seconds.
    Phase pointer(double seconds) const {
        const QRect pet = geometry();
        std::vector<std::string> chain;
        const int steps = static_cast<int>(seconds / 0.016);
        for (int i = 0; i < steps; ++i) {
            const double angle = 2 * M_PI * i * 0.016 / 2.0;
            const int x = std::max(0, static_cast<int>(pet.center().x() + 300 * std::cos(angle)));
            const int y = std::max(0, static_cast<int>(pet.center().y() + 300 * std::sin(angle)));
            chain.insert(chain.end(),
                         {"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.016"});
        }
        const double before = velvo::bench::processCpuSeconds(velvo_.pid());
        const auto start = Clock::now();
        xdotool(chain, std::chrono::milliseconds(static_cast<int>(seconds * 3000) + 10000));
        return {velvo::bench::processCpuSeconds(velvo_.pid()) - before, secondsSince(start)};
    }

    // Walks until `seconds` of walking were measured; each walk starts from the pet's menu
    // (动作 → 桌面散步) and counts from the first move of the window to its last.
    Phase walk(double seconds) const {
        Phase total;
        for (int attempt = 0; attempt < 40 && total.wall < seconds; ++attempt) {
            const QRect pet = geometry();
            xdotool({"mousemove", std::to_string(pet.center().x()),
                     std::to_string(pet.center().y()), "click", "3"});
            std::this_thread::sleep_for(300ms);
            xdotool({"key", "Down", "Right", "Down", "Down", "Down", "Down", "Return"});
            park();
            // The walk starts when the window moves and ends when it has stood still a moment.
            const auto wait = Clock::now();
            while (geometry().x() == pet.x() && secondsSince(wait) < 2) {
                std::this_thread::sleep_for(10ms);
            }
            if (geometry().x() == pet.x()) {
                continue;
            }
            const double before = velvo::bench::processCpuSeconds(velvo_.pid());
            const auto start = Clock::now();
            auto lastMove = Clock::now();
            int lastX = geometry().x();
            while (secondsSince(lastMove) < 0.3) {
                std::this_thread::sleep_for(10ms);
                const int x = geometry().x();
                if (x != lastX) {
                    lastX = x;
                    lastMove = Clock::now();
                }
            }
            const double cpu = velvo::bench::processCpuSeconds(velvo_.pid()) - before;
            // The still 0.3 s at the end belong to the rest, not the walk; leave them out by
            // time (their CPU is the rest's, next to nothing).
            total.cpu += cpu;
            total.wall += secondsSince(start) - 0.3;
        }
        return total;
    }

private:
    const XSession& session_;
    VelvoProcess& velvo_;
    unsigned long window_;
};

} // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::stod(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N]\n", argv[0]);
            return 2;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    XSession session;
    if (!session.isReady()) {
        std::fprintf(stderr, "cannot start the X session: %s\n", session.error().c_str());
        return 1;
    }
    velvo::testing::VelvoProcessOptions options;
    options.userDefaultsJSON = R"({"Velvo.quietMode": true})";
    VelvoProcess velvo(session, options);
    const auto window = velvo.waitForWindow(20s);
    if (!window) {
        std::fprintf(stderr, "the pet window did not appear:\n%s\n", velvo.output().c_str());
        return 1;
    }
    std::this_thread::sleep_for(3s);
    const Bench bench(session, velvo, *window);
    const Phase rest = bench.rest(seconds);
    const Phase pointer = bench.pointer(seconds);
    const Phase walk = bench.walk(seconds);
    if (!velvo.isRunning()) {
        std::fprintf(stderr, "the program ended while being measured:\n%s\n",
                     velvo.output().c_str());
        return 1;
    }
    std::printf("velvo single-pet mode, sample pet (gaze tracking on), quiet mode\n");
    std::printf("%-8s %8s %8s %12s\n", "phase", "wall s", "cpu s", "% of a core");
    for (const auto& [name, phase] :
         {std::pair{"rest", rest}, std::pair{"pointer", pointer}, std::pair{"walk", walk}}) {
        std::printf("%-8s %8.1f %8.2f %12.2f\n", name, phase.wall, phase.cpu, phase.share());
    }
    velvo.stop();
    return 0;
}
