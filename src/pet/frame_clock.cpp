#include "pet/frame_clock.h"

#include "platform/dispatch.h"
#include "platform/display_link.h"
#include "platform/refresh_grid.h"
#include "platform/screens.h"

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
        // A whole number of milliseconds cannot give 60 Hz; each shot waits what is left to the
        // next point of a 1/60 s grid, so that the ticks keep the rate on average.
        fallbackTimer_->setSingleShot(true);
    }
    const auto now = platform::RefreshGrid::Clock::now();
    auto grid = std::make_shared<platform::RefreshGrid>(fallbackTickRateHz, now);
    QTimer* timer = fallbackTimer_;
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, grid, weak = std::weak_ptr<Shared>(shared_)] {
                         const auto now = platform::RefreshGrid::Clock::now();
                         grid->advance(now);
                         timer->start(grid->waitFrom(now));
                         if (const auto shared = weak.lock(); shared && shared->handler) {
                             shared->handler();
                         }
                     });
    timer->start(grid->waitFrom(now));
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
