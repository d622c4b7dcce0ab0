#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velvo::platform {

// A thread that calls back once per display refresh, paced by a steady clock at the given
// rate (Qt on X11 offers no vertical-blank signal to follow). The callback runs on the link's
// own thread. Refreshes missed while the callback was slow are skipped, not caught up.
class DisplayLink {
public:
    explicit DisplayLink(std::function<void()> callback);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // (Re)starts the thread; false for a rate that is not a finite number in (0, 1000] Hz or
    // when no thread can be started.
    bool start(double refreshRateHz);
    // Stops and joins the thread; no callback starts after it returns. Safe to call twice.
    // Called from the callback itself it only asks the thread to end (a thread cannot join
    // itself); the next stop(), start() or the destructor joins it.
    void stop();
    bool isRunning() const;

private:
    void run(double refreshRateHz);

    std::function<void()> callback_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopRequested_ = false;
    bool running_ = false;
    std::thread thread_;
};

} // namespace velvo::platform
