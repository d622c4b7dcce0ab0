#pragma once

#include "platform/refresh_grid.h"

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace velvo::platform {

// Calls back once per display refresh, paced at the given rate on a steady grid (Qt on X11
// offers no vertical-blank signal to follow). The callback runs on the thread that started the
// link, from its Qt event loop, through a precise timer: a thread of its own would only add a
// wake-up, a lock and a cross-thread post per refresh, and buy no closer sync with the screen.
// Refreshes missed while the callback or the loop was slow are skipped, not caught up.
//
// Start, stop and destroy it on one thread that runs a Qt event loop (the main thread). The
// callback may stop or restart the link, but not destroy it.
class DisplayLink {
public:
    explicit DisplayLink(std::function<void()> callback);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // (Re)starts the link; false for a rate that is not a finite number in (0, 1000] Hz, for an
    // empty callback, or on a thread without a Qt event loop to pace it.
    bool start(double refreshRateHz);
    // No callback starts after it returns. Safe to call twice and from inside the callback.
    void stop();
    bool isRunning() const;

private:
    void refresh();

    std::function<void()> callback_;
    // Made on the first start and kept across restarts.
    std::unique_ptr<QTimer> timer_;
    std::optional<RefreshGrid> grid_;
};

} // namespace velvo::platform
