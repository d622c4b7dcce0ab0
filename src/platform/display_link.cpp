#include "platform/display_link.h"

#include "platform/log.h"

#include <QAbstractEventDispatcher>
#include <QTimer>
#include <cmath>
#include <exception>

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
    // A thread without an event dispatcher would never see the timer fire.
    if (!QAbstractEventDispatcher::instance()) {
        return false;
    }
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        timer_->setTimerType(Qt::PreciseTimer);
        // One shot per refresh: each wait is the whole milliseconds left to the next grid point.
        timer_->setSingleShot(true);
        QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { refresh(); });
    }
    const auto now = RefreshGrid::Clock::now();
    grid_.emplace(refreshRateHz, now);
    timer_->start(grid_->waitFrom(now));
    return true;
}

void DisplayLink::stop() {
    if (timer_) {
        timer_->stop();
    }
    grid_.reset();
}

bool DisplayLink::isRunning() const {
    return timer_ && timer_->isActive();
}

void DisplayLink::refresh() {
    if (!grid_) {
        return;
    }
    // The next refresh is set before the callback, so a callback that stops the link leaves it
    // stopped, and one that runs long finds its refresh due (and the grid restarted) at once.
    const auto now = RefreshGrid::Clock::now();
    grid_->advance(now);
    timer_->start(grid_->waitFrom(now));
    try {
        callback_();
    } catch (const std::exception& error) {
        systemLog(std::string("The display link callback failed: ") + error.what());
    } catch (...) {
        systemLog("The display link callback failed with an unknown error.");
    }
}

} // namespace velvo::platform
