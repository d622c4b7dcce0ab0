// The pet's display-synchronised clock. A display link calls back once per refresh; the clock
// turns these calls into ticks on the main thread and never lets more than one tick wait in the
// main queue, so a busy main thread skips refreshes instead of piling them up. Here the link
// itself calls back from the main thread's event loop (platform/display_link.h says why it has
// no thread of its own); the posting rule stays, so the clock holds for a link on any thread.
// When no display link can be started, a 60 Hz timer on the main thread drives the same tick.
#pragma once

#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velvo {

namespace platform {
class DisplayLink;
}

// What the display-link callback reports: success, or an error for a call without a clock.
inline constexpr int displayLinkCallbackSuccess = 0;
inline constexpr int displayLinkCallbackError = -6660;

// The display link's callback. `context` is the clock, handed over without a reference: its
// owner keeps it alive and the link is stopped before the clock goes away. Without a
// context it does nothing and reports the error; otherwise it asks for one tick.
int desktopPetDisplayLinkCallback(void* context);

class DisplaySynchronizedClock {
public:
    // The fallback timer's pace.
    static constexpr double fallbackTickRateHz = 60.0;

    // `handler` runs on the main thread for every tick. The pet view's handler holds the view
    // weakly.
    explicit DisplaySynchronizedClock(std::function<void()> handler);
    // Stops the link and the timer.
    ~DisplaySynchronizedClock();
    DisplaySynchronizedClock(const DisplaySynchronizedClock&) = delete;
    DisplaySynchronizedClock& operator=(const DisplaySynchronizedClock&) = delete;

    // Any thread: posts one tick to the main queue unless one is already waiting there. The
    // posted task holds the clock weakly and does nothing once it is gone.
    void requestTick();

    // Main thread: stops whatever runs, then starts a display link at the given rate (the main
    // screen's rate, or 60 Hz when it has none, when not given). False when none could be
    // started; the clock is then stopped.
    bool start(std::optional<double> refreshRateHz = std::nullopt);

    // Main thread: start(), and when no display link starts, the 60 Hz timer. True when the
    // display link runs.
    bool startWithFallback(std::optional<double> refreshRateHz = std::nullopt);

    // Main thread: stops the link and the timer and clears the pending flag. A tick already
    // posted still runs once.
    void stop();

    bool isRunningOnDisplayLink() const;
    bool isRunningOnFallbackTimer() const;
    bool isTickPending() const;

private:
    // What the posted ticks and the timer reach; they hold it weakly.
    struct Shared {
        std::function<void()> handler;
        std::mutex pendingLock;
        bool tickPending = false;
    };

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<platform::DisplayLink> displayLink_;
    QTimer* fallbackTimer_ = nullptr;
};

} // namespace velvo
