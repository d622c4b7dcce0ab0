#include "platform/display_link.h"

#include "platform/log.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <system_error>

namespace velvo::platform {

namespace {
constexpr double maximumRefreshRate = 1000;
}

DisplayLink::DisplayLink(std::function<void()> callback) : callback_(std::move(callback)) {}

DisplayLink::~DisplayLink() {
    stop();
}

bool DisplayLink::start(double refreshRateHz) {
    stop();
    if (!std::isfinite(refreshRateHz) || refreshRateHz <= 0 || refreshRateHz > maximumRefreshRate ||
        !callback_) {
        return false;
    }
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) {
        return false; // stop() was called from the callback and the old thread still runs
    }
    stopRequested_ = false;
    try {
        thread_ = std::thread([this, refreshRateHz] { run(refreshRateHz); });
    } catch (const std::system_error&) {
        return false;
    }
    running_ = true;
    return true;
}

void DisplayLink::stop() {
    std::thread finishing;
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        running_ = false;
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
            finishing = std::move(thread_);
        }
    }
    wake_.notify_all();
    if (finishing.joinable()) {
        finishing.join();
    }
}

bool DisplayLink::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void DisplayLink::run(double refreshRateHz) {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / refreshRateHz));
    auto next = Clock::now() + period;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (wake_.wait_until(lock, next, [this] { return stopRequested_; })) {
            return;
        }
        lock.unlock();
        try {
            callback_();
        } catch (const std::exception& error) {
            systemLog(std::string("The display link callback failed: ") + error.what());
        } catch (...) {
            systemLog("The display link callback failed with an unknown error.");
        }
        lock.lock();
        next += period;
        const auto now = Clock::now();
        if (next <= now) {
            next = now + period; // skip the refreshes a slow callback missed
        }
    }
}

} // namespace velvo::platform
