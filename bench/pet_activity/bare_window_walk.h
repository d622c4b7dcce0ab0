// What the bench's two bare stand-ins for the pet share: their command line, the walk they
// take on a signal and the signal itself, so that both walk exactly alike.
//
//   --frame X Y WIDTH HEIGHT [--walk-seconds N]
#pragma once

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace velvo::bench {

// The pet's walking speed, in points a second, and its step rate.
inline constexpr double bareWalkSpeed = 84;
inline constexpr int bareWalkStepsPerSecond = 60;

struct BareFrame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct BareWindowOptions {
    BareFrame frame;
    double walkSeconds = 30;
};

inline std::optional<BareWindowOptions> parseBareWindowOptions(int argc, char** argv) {
    BareWindowOptions options;
    bool framed = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--frame" && i + 4 < argc) {
            options.frame = {.x = std::atoi(argv[i + 1]),
                             .y = std::atoi(argv[i + 2]),
                             .width = std::atoi(argv[i + 3]),
                             .height = std::atoi(argv[i + 4])};
            i += 4;
            framed = options.frame.width > 0 && options.frame.height > 0;
        } else if (argument == "--walk-seconds" && i + 1 < argc) {
            options.walkSeconds = std::atof(argv[++i]);
        } else {
            return std::nullopt;
        }
    }
    return framed ? std::optional(options) : std::nullopt;
}

// A walk along x: a sub-pixel position that accumulates, turned round at the screen's edges.
class BareWalk {
public:
    BareWalk(int x, int width, int screenWidth)
        : position_(x), width_(width), screenWidth_(screenWidth), shownX_(x) {}

    void start(double seconds) {
        stepsLeft_ = std::max<long long>(1, std::llround(seconds * bareWalkStepsPerSecond));
    }
    bool walking() const { return stepsLeft_ > 0; }

    // Moves on by `steps`; the new whole-pixel x when it differs from the one shown.
    std::optional<int> advance(long long steps) {
        steps = std::min(steps, stepsLeft_);
        stepsLeft_ -= steps;
        const double right = std::max(0, screenWidth_ - width_);
        position_ +=
            direction_ * bareWalkSpeed * static_cast<double>(steps) / bareWalkStepsPerSecond;
        if (position_ > right) {
            position_ = 2 * right - position_;
            direction_ = -1;
        } else if (position_ < 0) {
            position_ = -position_;
            direction_ = 1;
        }
        const int x = static_cast<int>(std::floor(position_));
        if (x == shownX_) {
            return std::nullopt;
        }
        shownX_ = x;
        return x;
    }

private:
    double position_;
    int width_;
    int screenWidth_;
    int shownX_;
    double direction_ = 1;
    long long stepsLeft_ = 0;
};

// The walk's step clock: a descriptor that becomes readable at every step while it runs, and
// counts the steps missed while nobody read it, so that a late reader catches up.
inline int walkStepTimerDescriptor() {
    return ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
}

inline void setWalkStepTimer(int descriptor, bool running) {
    constexpr long stepNanoseconds = 1'000'000'000L / bareWalkStepsPerSecond;
    const timespec step{.tv_sec = 0, .tv_nsec = running ? stepNanoseconds : 0};
    const itimerspec every{.it_interval = step, .it_value = step};
    ::timerfd_settime(descriptor, 0, &every, nullptr);
}

// The steps due since the last read (0 when none or on failure).
inline long long readWalkSteps(int descriptor) {
    std::uint64_t steps = 0;
    return ::read(descriptor, &steps, sizeof steps) == sizeof steps ? static_cast<long long>(steps)
                                                                    : 0;
}

// SIGUSR1, which starts a walk, blocked and readable from the returned descriptor (-1 on
// failure).
inline int walkSignalDescriptor() {
    sigset_t walkSignal;
    sigemptyset(&walkSignal);
    sigaddset(&walkSignal, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &walkSignal, nullptr);
    return ::signalfd(-1, &walkSignal, SFD_CLOEXEC);
}

// What both programs start from: their options, the walk signal's descriptor and the step
// clock's. None (with the reason printed) on a bad command line or when either descriptor
// cannot be made.
struct BareWindowStart {
    BareWindowOptions options;
    int walkSignals = -1;
    int stepTimer = -1;
};

inline std::optional<BareWindowStart> startBareWindow(int argc, char** argv) {
    const auto options = parseBareWindowOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: %s --frame X Y WIDTH HEIGHT [--walk-seconds N]\n", argv[0]);
        return std::nullopt;
    }
    BareWindowStart start{.options = *options,
                          .walkSignals = walkSignalDescriptor(),
                          .stepTimer = walkStepTimerDescriptor()};
    if (start.walkSignals < 0 || start.stepTimer < 0) {
        std::perror("signalfd or timerfd");
        return std::nullopt;
    }
    return start;
}

// Reads one pending walk request from `descriptor`; true when there was one.
inline bool readWalkSignal(int descriptor) {
    signalfd_siginfo received;
    return ::read(descriptor, &received, sizeof received) == sizeof received;
}

} // namespace velvo::bench
