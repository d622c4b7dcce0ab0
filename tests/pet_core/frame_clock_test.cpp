/*
 * Drives DisplaySynchronizedClock through its two sources of ticks, a display link and a fallback
 * timer, and counts how often the handler runs. A refresh, or a direct call of requestTick, only
 * marks a tick as pending and posts it to the main queue; the handler runs when the test lets that
 * queue run. Requests made while one is pending are merged into it. The tests therefore alternate
 * between making requests, draining the queue and checking the count. Several of them stop or
 * destroy the clock with a tick posted or running.
 */
#include "pet/frame_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace velvo {
namespace {

using namespace std::chrono_literals;

// A rate that start refuses, which lets the tests reach the fallback timer on a machine that does
// have a display link.
constexpr double noRate = std::numeric_limits<double>::quiet_NaN();

// Runs the main queue's posted tasks.
void drainMainQueue() {
    // Repeated so that work posted by a task that has just run is picked up too.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Runs the event loop until the predicate holds or ten seconds pass.
template <typename Predicate> bool runEventsUntil(Predicate predicate) {
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is tested before the time limit, so one that already holds succeeds without
    // running any event.
    while (!predicate()) {
        if (elapsed.elapsed() > 10'000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

TEST(DisplayLinkCallback, WithoutAClockReportsAnErrorAndPostsNothing) {
    int ticks = 0;
    // This clock exists but is not passed to the first call, so a tick counted from that call
    // would show it had reached a clock it was not given.
    DisplaySynchronizedClock clock([&] { ++ticks; });
    EXPECT_EQ(desktopPetDisplayLinkCallback(nullptr), -6660);
    drainMainQueue();
    EXPECT_EQ(ticks, 0);
    EXPECT_FALSE(clock.isTickPending());
    EXPECT_EQ(desktopPetDisplayLinkCallback(&clock), 0);
    drainMainQueue();
    EXPECT_EQ(ticks, 1);
}

TEST(DisplaySynchronizedClock, ABurstOfCallbacksGivesOneTick) {
    int ticks = 0;
    DisplaySynchronizedClock clock([&] { ++ticks; });
    // The main thread is busy (this test) while the callbacks arrive from another thread.
    std::thread link([&] {
        for (int i = 0; i < 500; ++i) {
            desktopPetDisplayLinkCallback(&clock);
        }
    });
    // Joining before the queue is drained means all 500 callbacks come while the first tick is
    // still waiting: the first posts it and the other 499 find it pending.
    link.join();
    EXPECT_TRUE(clock.isTickPending());
    drainMainQueue();
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(clock.isTickPending());

    // Once the tick has run the flag is clear, so a new callback posts again and the count goes
    // from 1 to 2.
    desktopPetDisplayLinkCallback(&clock);
    drainMainQueue();
    EXPECT_EQ(ticks, 2);
}

TEST(DisplaySynchronizedClock, ARefreshDuringATickPostsTheNextOneAtOnce) {
    int ticks = 0;
    // Declared empty first so that the handler can capture the variable and reach the clock
    // through it once it has been assigned.
    std::unique_ptr<DisplaySynchronizedClock> clock;
    clock = std::make_unique<DisplaySynchronizedClock>([&] {
        // The pending flag is already clear while the tick runs.
        if (++ticks == 1) {
            EXPECT_FALSE(clock->isTickPending());
            // Were the flag cleared only after the handler returned, this request would be merged
            // into the running tick and lost, and the count would stop at 1. Only the first tick
            // asks again, so the count ends at 2.
            clock->requestTick();
        }
    });
    clock->requestTick();
    drainMainQueue();
    EXPECT_EQ(ticks, 2);
}

TEST(DisplaySynchronizedClock, ALongTickSkipsRefreshesInsteadOfPilingThemUp) {
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> ticks;
    std::optional<Clock::time_point> longTickEnd;
    const auto mainThread = std::this_thread::get_id();
    bool offTheMainThread = false;
    DisplaySynchronizedClock clock([&] {
        // Once true it stays true, so a single tick on another thread is enough to fail the check
        // after the loop.
        offTheMainThread = offTheMainThread || std::this_thread::get_id() != mainThread;
        ticks.push_back(Clock::now());
        if (ticks.size() == 1) {
            std::this_thread::sleep_for(200ms); // twenty refreshes at 100 Hz
            longTickEnd = Clock::now();
        }
    });
    ASSERT_TRUE(clock.start(100.0));
    EXPECT_TRUE(clock.isRunningOnDisplayLink());
    EXPECT_FALSE(clock.isRunningOnFallbackTimer());
    ASSERT_TRUE(runEventsUntil([&] { return ticks.size() >= 4; }));
    // Keeps events running for another 60 ms, longer than the 50 ms window examined below, so late
    // piled-up ticks would still be recorded.
    QEventLoop loop;
    QTimer::singleShot(60, &loop, &QEventLoop::quit);
    loop.exec();
    clock.stop();
    EXPECT_FALSE(clock.isRunningOnDisplayLink());
    EXPECT_FALSE(offTheMainThread);
    // Piled-up refreshes would come back as a burst of ticks right after the long one. A busy
    // machine only delays ticks, so it can never raise this count.
    const auto burst = std::count_if(ticks.begin() + 1, ticks.end(),
                                     [&](auto t) { return t < *longTickEnd + 50ms; });
    // At 100 Hz a 50 ms window holds about five refreshes, and one more tick may have been posted
    // during the long one. Eight leaves some room, while twenty saved-up refreshes would go well
    // over it.
    EXPECT_LE(burst, 8);
}

TEST(DisplaySynchronizedClock, ATickPostedBeforeTheStopStillRunsOnce) {
    int ticks = 0;
    DisplaySynchronizedClock clock([&] { ++ticks; });
    ASSERT_TRUE(clock.start(240.0));
    clock.requestTick(); // as the link does at a refresh
    clock.requestTick();
    EXPECT_TRUE(clock.isTickPending());
    // Stopping clears the flag but does not take the posted task out of the queue, which is why
    // the count below is 1 and not 0. The two requests above were merged, so it is not 2 either.
    clock.stop();
    EXPECT_FALSE(clock.isTickPending());
    drainMainQueue();
    EXPECT_EQ(ticks, 1);
}

TEST(DisplaySynchronizedClock, TicksFollowTheDisplayLinkWhileItRuns) {
    int ticks = 0;
    DisplaySynchronizedClock clock([&] { ++ticks; });
    ASSERT_TRUE(clock.startWithFallback(120.0));
    EXPECT_TRUE(runEventsUntil([&] { return ticks >= 5; }));
    clock.stop();
    // A tick posted just before the stop may still run, so it is let through before the reference
    // count is taken.
    drainMainQueue();
    const int stopped = ticks;
    // About six refreshes at 120 Hz, enough for a link that is still running to post something.
    std::this_thread::sleep_for(50ms);
    drainMainQueue();
    EXPECT_EQ(ticks, stopped);
}

TEST(DisplaySynchronizedClock, WithoutADisplayLinkTheFallbackTimerDrivesTheTick) {
    int ticks = 0;
    DisplaySynchronizedClock clock([&] { ++ticks; });
    // Without a usable rate start gives up and starts nothing. startWithFallback also returns
    // false, but there it means that the timer has taken over.
    EXPECT_FALSE(clock.start(noRate));
    EXPECT_FALSE(clock.startWithFallback(noRate));
    EXPECT_TRUE(clock.isRunningOnFallbackTimer());
    EXPECT_FALSE(clock.isRunningOnDisplayLink());
    EXPECT_TRUE(runEventsUntil([&] { return ticks >= 5; }));

    clock.stop();
    EXPECT_FALSE(clock.isRunningOnFallbackTimer());
    const int stopped = ticks;
    // An event loop is run instead of a plain sleep, so a timer left active would have the chance
    // to fire.
    QEventLoop loop;
    QTimer::singleShot(60, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(ticks, stopped);
}

TEST(DisplaySynchronizedClock, RestartingKeepsOneSourceOfTicks) {
    int ticks = 0;
    DisplaySynchronizedClock clock([&] { ++ticks; });
    EXPECT_FALSE(clock.startWithFallback(noRate));
    EXPECT_FALSE(clock.startWithFallback(noRate));
    // Each timeout calls the handler once, however often the clock was started.
    int callsPerTimeout = 0;
    ASSERT_TRUE(runEventsUntil([&] { return ticks >= 1; }));
    const int first = ticks;
    // The condition is looked at between passes of the event loop. Two timers started together
    // would tend to fire in the same pass and raise the count by two.
    ASSERT_TRUE(runEventsUntil([&] { return ticks > first; }));
    callsPerTimeout = ticks - first;
    EXPECT_EQ(callsPerTimeout, 1);

    // Moving to the display link must also end the timer, or both would tick side by side.
    EXPECT_TRUE(clock.startWithFallback(240.0));
    EXPECT_TRUE(clock.isRunningOnDisplayLink());
    EXPECT_FALSE(clock.isRunningOnFallbackTimer());
    EXPECT_TRUE(clock.start(240.0));
    EXPECT_TRUE(clock.isRunningOnDisplayLink());
}

TEST(DisplaySynchronizedClock, ATickPostedBeforeTheClockWentAwayDoesNothing) {
    int ticks = 0;
    auto clock = std::make_unique<DisplaySynchronizedClock>([&] { ++ticks; });
    clock->requestTick();
    // The posted tick is still in the queue here, so when its turn comes it must notice that the
    // clock is gone and must not touch it.
    clock.reset();
    drainMainQueue();
    EXPECT_EQ(ticks, 0);
}

TEST(DisplaySynchronizedClock, TheHandlerMayStopOrDestroyItsClock) {
    int ticks = 0;
    std::unique_ptr<DisplaySynchronizedClock> clock;
    clock = std::make_unique<DisplaySynchronizedClock>([&] {
        ++ticks;
        // The destructor runs while the clock is still calling this handler. After the handler
        // returns, the clock may not use its own members.
        clock.reset(); // the view went away during its tick
    });
    clock->startWithFallback(noRate);
    EXPECT_TRUE(runEventsUntil([&] { return clock == nullptr; }));
    drainMainQueue();
    EXPECT_EQ(ticks, 1);

    ticks = 0;
    clock = std::make_unique<DisplaySynchronizedClock>([&] {
        ++ticks;
        clock->stop(); // the pet was hidden during its tick
    });
    ASSERT_TRUE(clock->startWithFallback(240.0));
    EXPECT_TRUE(runEventsUntil([&] { return ticks >= 1; }));
    EXPECT_FALSE(clock->isRunningOnDisplayLink());
    drainMainQueue();
    EXPECT_EQ(ticks, 1);
}

TEST(DisplaySynchronizedClock, DestroyingARunningClockStopsItsDisplayLink) {
    // Repeated so that destruction meets the link's thread at varying moments of its cycle.
    for (int i = 0; i < 20; ++i) {
        int ticks = 0;
        auto clock = std::make_unique<DisplaySynchronizedClock>([&] { ++ticks; });
        ASSERT_TRUE(clock->start(1000.0));
        ASSERT_TRUE(runEventsUntil([&] { return ticks >= 2; }));
        clock.reset();
        // Taken without draining first: a tick already posted when the clock was destroyed must be
        // dropped, so even that one would count as a failure.
        const int afterDestruction = ticks;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        // Ten milliseconds are about ten refreshes at 1000 Hz.
        loop.exec();
        EXPECT_EQ(ticks, afterDestruction);
    }
}

} // namespace
} // namespace velvo
