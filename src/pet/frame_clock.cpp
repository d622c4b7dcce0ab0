#include "pet/frame_clock.h"

#include "platform/dispatch.h"
#include "platform/display_link.h"
#include "platform/screens.h"

#include <chrono>
#include <cmath>

namespace velvo {

int desktopPetDisplayLinkCallback(void* context) {
    if (!context) {
        return displayLinkCallbackError;
    }
    static_cast<DisplaySynchronizedClock*>(context)->requestTick();
    return displayLinkCallbackSuccess;
}

DisplaySynchronizedClock::DisplaySynchronizedClock(std::function<void()> handler)
    : shared_(std::make_shared<Shared>()) {
    shared_->handler = std::move(handler);
}

DisplaySynchronizedClock::~DisplaySynchronizedClock() {
    stop();
    if (fallbackTimer_) {
        // The handler may be destroying this clock from inside the timer's own signal; the timer
        // is stopped and goes away once control is back in the event loop.
        fallbackTimer_->disconnect();
        fallbackTimer_->deleteLater();
        fallbackTimer_ = nullptr;
    }
}

void DisplaySynchronizedClock::requestTick() {
    {
        std::lock_guard lock(shared_->pendingLock);
        if (shared_->tickPending) {
            return;
        }
        shared_->tickPending = true;
    }
    platform::DispatchQueue::main().async([weak = std::weak_ptr<Shared>(shared_)] {
        const auto shared = weak.lock();
        if (!shared) {
            return;
        }
        {
            std::lock_guard lock(shared->pendingLock);
            // Cleared before the handler runs, so a refresh during a long tick posts the next
            // tick at once.
            shared->tickPending = false;
        }
        if (shared->handler) {
            shared->handler();
        }
    });
}

bool DisplaySynchronizedClock::start(std::optional<double> refreshRateHz) {
    stop();
    double rate = fallbackTickRateHz;
    if (refreshRateHz) {
        rate = *refreshRateHz;
    } else if (const auto screen = platform::mainScreen();
               screen && std::isfinite(screen->refreshRate) && screen->refreshRate > 0) {
        rate = screen->refreshRate;
    }
    auto link =
        std::make_unique<platform::DisplayLink>([this] { desktopPetDisplayLinkCallback(this); });
    if (!link->start(rate)) {
        return false;
    }
    displayLink_ = std::move(link);
    return true;
}

bool DisplaySynchronizedClock::startWithFallback(std::optional<double> refreshRateHz) {
    if (start(refreshRateHz)) {
        return true;
    }
    if (!fallbackTimer_) {
        fallbackTimer_ = new QTimer();
        fallbackTimer_->setTimerType(Qt::PreciseTimer);
        // A whole number of milliseconds cannot give 60 Hz; the interval alternates between 16
        // and 17 ms so that the ticks keep to a 1/60 s grid on average.
        fallbackTimer_->setSingleShot(true);
    }
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / fallbackTickRateHz));
    auto next = std::make_shared<Clock::time_point>(Clock::now() + period);
    QTimer* timer = fallbackTimer_;
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, next, period, weak = std::weak_ptr<Shared>(shared_)] {
                         const auto now = Clock::now();
                         *next += period;
                         if (*next <= now) {
                             // Far behind (a stall): restart the grid instead of catching up.
                             *next = now + period;
                         }
                         const auto wait =
                             std::chrono::ceil<std::chrono::milliseconds>(*next - now);
                         timer->start(wait);
                         if (const auto shared = weak.lock(); shared && shared->handler) {
                             shared->handler();
                         }
                     });
    timer->start(std::chrono::ceil<std::chrono::milliseconds>(period));
    return false;
}

void DisplaySynchronizedClock::stop() {
    if (displayLink_) {
        displayLink_->stop();
        displayLink_.reset();
    }
    if (fallbackTimer_) {
        fallbackTimer_->stop();
        fallbackTimer_->disconnect();
    }
    std::lock_guard lock(shared_->pendingLock);
    shared_->tickPending = false;
}

bool DisplaySynchronizedClock::isRunningOnDisplayLink() const {
    return displayLink_ && displayLink_->isRunning();
}

bool DisplaySynchronizedClock::isRunningOnFallbackTimer() const {
    return fallbackTimer_ && fallbackTimer_->isActive();
}

bool DisplaySynchronizedClock::isTickPending() const {
    std::lock_guard lock(shared_->pendingLock);
    return shared_->tickPending;
}

} // namespace velvo
