// Whole-process cost of the running pet: the real program in single-pet mode with the sample
// pet on a private X desktop (Xvfb, openbox, xcompmgr). Reports its CPU use as a share of one
// core over a measuring window, from /proc/<pid>/stat, and its peak resident memory (VmHWM).
//
//   velvo_pet_cpu [--seconds N] [--warm-up N] [--render-log] [--env NAME=VALUE]...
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

// utime + stime of the process, in clock ticks.
long long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The command name is in parentheses and may hold spaces: count fields after the last ")".
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            utime = std::stoll(field);
        } else if (index == 15) {
            stime = std::stoll(field);
            break;
        }
    }
    return utime + stime;
}

std::string statusField(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            const auto value = line.find_first_not_of(" \t", name.size() + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
    }
    return "";
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    double warmUp = 3;
    bool renderLog = false;
    velvo::testing::Environment environment;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::stod(argv[++i]);
        } else if (!std::strcmp(argv[i], "--warm-up") && i + 1 < argc) {
            warmUp = std::stod(argv[++i]);
        } else if (!std::strcmp(argv[i], "--render-log")) {
            renderLog = true;
        } else if (!std::strcmp(argv[i], "--env") && i + 1 < argc) {
            const std::string assignment = argv[++i];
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // for QImage in screenshots

    XSession session({.rootColour = std::string("#3a7bd5")});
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
    std::this_thread::sleep_for(std::chrono::duration<double>(warmUp));
    const long long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const long long before = cpuTicks(velvo.pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const long long after = cpuTicks(velvo.pid());
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (before < 0 || after < 0 || !velvo.isRunning()) {
        std::fprintf(stderr, "the program ended while being measured:\n%s\n",
                     velvo.output().c_str());
        return 1;
    }
    const double cpuSeconds = static_cast<double>(after - before) / ticksPerSecond;
    std::printf("velvo single-pet mode, sample pet, %.1f s measured after %.1f s\n", elapsed,
                warmUp);
    std::printf("cpu: %.2f s = %.2f %% of one core\n", cpuSeconds, 100 * cpuSeconds / elapsed);
    std::printf("peak resident memory (VmHWM): %s\n", statusField(velvo.pid(), "VmHWM").c_str());
    std::printf("resident memory now (VmRSS): %s\n", statusField(velvo.pid(), "VmRSS").c_str());
    std::printf("threads: %s\n", statusField(velvo.pid(), "Threads").c_str());
    velvo.stop();
    return 0;
}
