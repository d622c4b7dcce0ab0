#include "platform/display_link.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

namespace velvo::platform {
namespace {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(DisplayLink, CallsBackOnItsOwnThreadAtRoughlyTheRate) {
    std::atomic<int> calls{0};
    std::atomic<bool> onOtherThread{true};
    const auto testThread = std::this_thread::get_id();
    DisplayLink link([&] {
        if (std::this_thread::get_id() == testThread) {
            onOtherThread = false;
        }
        calls.fetch_add(1);
    });
    EXPECT_FALSE(link.isRunning());
    ASSERT_TRUE(link.start(100));
    EXPECT_TRUE(link.isRunning());
    std::this_thread::sleep_for(500ms);
    link.stop();
    EXPECT_FALSE(link.isRunning());
    // About 50 calls; the bounds only catch a link that does not pace at all.
    EXPECT_GE(calls.load(), 5);
    EXPECT_LE(calls.load(), 100);
    EXPECT_TRUE(onOtherThread);
}

TEST(DisplayLink, NoCallbackAfterStopReturns) {
    std::atomic<int> calls{0};
    std::atomic<bool> inCallback{false};
    DisplayLink link([&] {
        inCallback = true;
        std::this_thread::sleep_for(5ms);
        calls.fetch_add(1);
        inCallback = false;
    });
    ASSERT_TRUE(link.start(500));
    ASSERT_TRUE(waitFor([&] { return calls.load() >= 3; }));
    link.stop();
    EXPECT_FALSE(inCallback); // stop() waited for the callback in progress
    const int afterStop = calls.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.load(), afterStop);
    link.stop(); // twice is fine
    EXPECT_FALSE(link.isRunning());
}

TEST(DisplayLink, RefusesRatesItCannotPace) {
    const double rates[] = {0,
                            -60,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            1e9};
    for (double rate : rates) {
        DisplayLink link([] {});
        EXPECT_FALSE(link.start(rate)) << rate;
        EXPECT_FALSE(link.isRunning()) << rate;
    }
    DisplayLink empty(nullptr);
    EXPECT_FALSE(empty.start(60));
}

TEST(DisplayLink, RestartKeepsOneThread) {
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> calls{0};
    DisplayLink link([&] {
        if (running.fetch_add(1) != 0) {
            overlapped = true;
        }
        calls.fetch_add(1);
        running.fetch_sub(1);
    });
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(link.start(200 + i));
    }
    ASSERT_TRUE(waitFor([&] { return calls.load() >= 10; }));
    link.stop();
    EXPECT_FALSE(overlapped);
}

TEST(DisplayLink, DestroyedWhileRunning) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    {
        DisplayLink link([calls] { calls->fetch_add(1); });
        ASSERT_TRUE(link.start(1000));
        ASSERT_TRUE(waitFor([&] { return calls->load() >= 2; }));
    }
    const int afterDestruction = calls->load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls->load(), afterDestruction);
}

TEST(DisplayLink, StopFromTheCallbackEndsTheLink) {
    std::atomic<int> calls{0};
    DisplayLink* self = nullptr;
    DisplayLink link([&] {
        if (calls.fetch_add(1) == 2) {
            self->stop();
        }
    });
    self = &link;
    ASSERT_TRUE(link.start(500));
    ASSERT_TRUE(waitFor([&] { return !link.isRunning(); }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls.load(), 3);
    // It can be started again afterwards.
    ASSERT_TRUE(link.start(500));
    ASSERT_TRUE(waitFor([&] { return calls.load() > 3; }));
    link.stop();
}

TEST(DisplayLink, SlowCallbackSkipsRefreshesInsteadOfCatchingUp) {
    std::atomic<int> calls{0};
    std::vector<std::chrono::steady_clock::time_point> times;
    std::mutex mutex;
    DisplayLink link([&] {
        {
            std::lock_guard lock(mutex);
            times.push_back(std::chrono::steady_clock::now());
        }
        if (calls.fetch_add(1) == 0) {
            std::this_thread::sleep_for(200ms); // twenty refreshes at 100 Hz
        }
    });
    ASSERT_TRUE(link.start(100));
    ASSERT_TRUE(waitFor([&] { return calls.load() >= 3; }));
    std::this_thread::sleep_for(60ms);
    link.stop();
    std::lock_guard lock(mutex);
    // Without skipping, the twenty missed refreshes would come back to back right after the
    // slow one. A busy machine only delays callbacks, so it can never raise this count.
    const auto slowEnd = times[0] + 200ms;
    const auto burst = std::count_if(times.begin() + 1, times.end(),
                                     [&](auto t) { return t < slowEnd + 50ms; });
    EXPECT_LE(burst, 8);
}

} // namespace
} // namespace velvo::platform
