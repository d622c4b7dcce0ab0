// Whole-process cost of the running pet: the real program in single-pet mode with the sample
// pet on a private X desktop (Xvfb, openbox, xcompmgr). Reports its CPU use as a share of one
// core over a measuring window, from /proc/<pid>/stat, and its peak resident memory (VmHWM).
//
//   velvo_pet_cpu [--seconds N] [--warm-up N] [--render-log] [--env NAME=VALUE]...
#include "../process_usage.h"
#include "support/x_session.h"

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using velvo::testing::VelvoProcess;
using velvo::testing::XSession;

} // namespace

// Exits with 0 after a full measurement, 2 for a bad command line, and 1 when the desktop, the pet
// window or the pet process fails, so no figures are printed for a run that broke off.
int main(int argc, char** argv) {
    double seconds = 20;
    double warmUp = 3;
    bool renderLog = false;
    velvo::testing::Environment environment;
    for (int i = 1; i < argc; ++i) {
        // An option that needs a value matches only if another argument follows, so a trailing
        // "--seconds" ends in the usage text.
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::stod(argv[++i]);
        } else if (!std::strcmp(argv[i], "--warm-up") && i + 1 < argc) {
            warmUp = std::stod(argv[++i]);
        } else if (!std::strcmp(argv[i], "--render-log")) {
            renderLog = true;
        } else if (!std::strcmp(argv[i], "--env") && i + 1 < argc) {
            const std::string assignment = argv[++i];
            // Only the first "=" splits: "A=b=c" sets A to "b=c", and a bare "A" sets A to an
            // empty value.
            const auto equals = assignment.find('=');
            environment.emplace_back(assignment.substr(0, equals),
                                     equals == std::string::npos ? ""
                                                                 : assignment.substr(equals + 1));
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--seconds N] [--warm-up N] [--render-log] [--env NAME=VALUE]...\n",
                argv[0]);
            return 2;
        }
    }
    // Must come before the QGuiApplication, whose constructor picks the platform plugin; offscreen
    // lets the bench itself run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // for QImage in screenshots

    XSession session({.rootColor = std::string("#3a7bd5")});
    if (!session.isReady()) {
        std::fprintf(stderr, "cannot start the X session: %s\n", session.error().c_str());
        return 1;
    }
    velvo::testing::VelvoProcessOptions options;
    options.extraEnvironment = environment;
    if (renderLog) {
        options.userDefaultsJSON = R"({"Velvo.renderLog": true})";
    }
    VelvoProcess velvo(session, options);
    if (!velvo.waitForWindow(std::chrono::seconds(20))) {
        std::fprintf(stderr, "the pet window did not appear:\n%s\n", velvo.output().c_str());
        return 1;
    }
    // CPU spent starting up and during this wait falls before the first reading, so it stays out
    // of the share.
    std::this_thread::sleep_for(std::chrono::duration<double>(warmUp));
    const double before = velvo::bench::processCpuSeconds(velvo.pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double after = velvo::bench::processCpuSeconds(velvo.pid());
    // The time really passed, not the requested one, since a sleep may overrun.
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A failed reading is -1 and would turn the difference into nonsense, so it is rejected before
    // subtracting.
    if (before < 0 || after < 0 || !velvo.isRunning()) {
        std::fprintf(stderr, "the program ended while being measured:\n%s\n",
                     velvo.output().c_str());
        return 1;
    }
    // Both readings are totals since the process began and count whole clock ticks. At 100 ticks a
    // second, 0.02 s over 20 s is 0.1 %, just two ticks, so short windows give coarse shares.
    const double cpuSeconds = after - before;
    std::printf("velvo single-pet mode, sample pet, %.1f s measured after %.1f s\n", elapsed,
                warmUp);
    std::printf("cpu: %.2f s = %.2f %% of one core (goal at rest: at most 0.1 %%)\n", cpuSeconds, 100 * cpuSeconds / elapsed);
    // This peak covers the process's whole life, start-up included, not just the measured window.
    std::printf("peak resident memory (VmHWM): %s\n",
                velvo::bench::processStatusField(velvo.pid(), "VmHWM").c_str());
    std::printf("resident memory now (VmRSS): %s (goal at rest: at most 40 MB)\n",
                velvo::bench::processStatusField(velvo.pid(), "VmRSS").c_str());
    std::printf("threads: %s (goal: at most 12)\n", velvo::bench::processStatusField(velvo.pid(), "Threads").c_str());
    // Stopped last, because the memory and thread figures come from /proc while the process lives.
    velvo.stop();
    return 0;
}
