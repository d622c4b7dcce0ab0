#include "platform/display_link.h"

#include "support/row_names.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace velvo::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The link calls back from this thread's event loop: the waits below run it. The deadline is
// only an upper bound for a loaded machine.
constexpr auto deadline = 30s;

// Runs the event loop one pass at a time until `done` holds, so that the condition is seen after
// every callback; false once the deadline passed.
bool runLoopUntil(const std::function<bool()>& done) {
    QTimer wake; // lets the deadline be seen while nothing else happens
    wake.start(50);
    const auto giveUp = Clock::now() + deadline;
    while (!done()) {
        if (Clock::now() > giveUp) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for a while, for callbacks that must not come.
void runLoopFor(std::chrono::milliseconds span) {
    QTest::qWait(static_cast<int>(span.count()));
}

TEST(DisplayLink, CallsBackFromTheEventLoopOfTheThreadThatStartedIt) {
    int calls = 0;
    bool onOtherThread = false;
    bool insideStart = true;
    bool calledInsideStart = false;
    const auto testThread = std::this_thread::get_id();
    DisplayLink link([&] {
        onOtherThread = onOtherThread || std::this_thread::get_id() != testThread;
        calledInsideStart = calledInsideStart || insideStart;
        ++calls;
    });
    EXPECT_FALSE(link.isRunning());
    ASSERT_TRUE(link.start(100));
    insideStart = false;
    EXPECT_TRUE(link.isRunning());
    EXPECT_TRUE(runLoopUntil([&] { return calls >= 3; }));
    link.stop();
    EXPECT_FALSE(link.isRunning());
    EXPECT_FALSE(onOtherThread);
    EXPECT_FALSE(calledInsideStart);
}

TEST(DisplayLink, PacesItsCallbacks) {
    constexpr double rate = 100;
    int calls = 0;
    DisplayLink link([&] { ++calls; });
    const auto started = Clock::now();
    ASSERT_TRUE(link.start(rate));
    ASSERT_TRUE(runLoopUntil([&] { return calls >= 10; }));
    const auto elapsed = Clock::now() - started;
    link.stop();
    // Ten refreshes of 10 ms take 100 ms at the least; a busy machine only makes them later. The
    // bound is loose: it only catches a link that calls back as fast as the loop turns.
    EXPECT_GE(elapsed, 50ms);
}

TEST(DisplayLink, NoCallbackAfterStopReturns) {
    int calls = 0;
    DisplayLink link([&] { ++calls; });
    ASSERT_TRUE(link.start(500));
    ASSERT_TRUE(runLoopUntil([&] { return calls >= 3; }));
    link.stop();
    const int afterStop = calls;
    runLoopFor(50ms); // twenty-five refreshes at 500 Hz
    EXPECT_EQ(calls, afterStop);
    link.stop(); // twice is fine
    EXPECT_FALSE(link.isRunning());
}

TEST(DisplayLink, RefusesRatesItCannotPace) {
    const double rates[] = {0,
                            -60,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            1000.5,
                            1e9};
    for (double rate : rates) {
        DisplayLink link([] {});
        EXPECT_FALSE(link.start(rate)) << rate;
        EXPECT_FALSE(link.isRunning()) << rate;
    }
    DisplayLink fastest([] {});
    EXPECT_TRUE(fastest.start(1000));
    DisplayLink empty(nullptr);
    EXPECT_FALSE(empty.start(60));
    EXPECT_FALSE(empty.isRunning());
}

TEST(DisplayLink, RefusesAThreadWithoutAnEventLoop) {
    // Nothing would ever run its timer there; the caller must learn it, to pace itself otherwise.
    bool started = true;
    std::thread plain([&] {
        DisplayLink link([] {});
        started = link.start(60);
    });
    plain.join();
    EXPECT_FALSE(started);
}

TEST(DisplayLink, StopFromTheCallbackEndsTheLink) {
    int calls = 0;
    DisplayLink* self = nullptr;
    DisplayLink link([&] {
        if (++calls == 3) {
            self->stop();
        }
    });
    self = &link;
    ASSERT_TRUE(link.start(500));
    ASSERT_TRUE(runLoopUntil([&] { return calls >= 3; }));
    EXPECT_FALSE(link.isRunning());
    runLoopFor(30ms);
    EXPECT_EQ(calls, 3);
    // It can be started again afterwards.
    ASSERT_TRUE(link.start(500));
    ASSERT_TRUE(runLoopUntil([&] { return calls > 3; }));
    link.stop();
}

TEST(DisplayLink, RestartKeepsOneTimer) {
    constexpr double rate = 200;
    int calls = 0;
    int callsThisPass = 0;
    int mostInOnePass = 0;
    DisplayLink link([&] {
        ++calls;
        mostInOnePass = std::max(mostInOnePass, ++callsThisPass);
    });
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(link.start(rate + i));
    }
    const auto started = Clock::now();
    ASSERT_TRUE(link.start(rate));
    // The condition is looked at between two passes of the event loop.
    ASSERT_TRUE(runLoopUntil([&] {
        callsThisPass = 0;
        return calls >= 20;
    }));
    const std::chrono::duration<double> elapsed = Clock::now() - started;
    link.stop();
    // A pass of the loop fires a timer once: a second connection to the kept timer shows as two
    // calls in one pass. A timer left behind by a restart keeps its own pace beside the kept
    // one; one timer gives at most one call per refresh since the last start (the factor two
    // leaves room; a busy machine only lowers the count).
    EXPECT_EQ(mostInOnePass, 1);
    EXPECT_LE(calls, 2 * elapsed.count() * rate + 2);
    const int afterStop = calls;
    runLoopFor(30ms);
    EXPECT_EQ(calls, afterStop);
}

TEST(DisplayLink, DestroyedWhileRunning) {
    auto calls = std::make_shared<int>(0);
    {
        DisplayLink link([calls] { ++*calls; });
        ASSERT_TRUE(link.start(1000));
        ASSERT_TRUE(runLoopUntil([&] { return *calls >= 2; }));
    }
    const int afterDestruction = *calls;
    runLoopFor(30ms);
    EXPECT_EQ(*calls, afterDestruction);
}

// Where the event loop was held up at the first refresh: in the callback itself, or elsewhere
// on the loop while the callback was not running.
enum class Stall { InTheCallback, InTheLoop };

struct StallRow {
    std::string label;
    Stall stall;
};

class DisplayLinkStall : public ::testing::TestWithParam<StallRow> {};

TEST_P(DisplayLinkStall, SkipsMissedRefreshesInsteadOfCatchingUp) {
    constexpr auto stallLength = 200ms; // twenty refreshes at 100 Hz
    std::vector<Clock::time_point> times;
    Clock::time_point stallEnd;
    DisplayLink link([&] {
        times.push_back(Clock::now());
        if (times.size() == 1 && GetParam().stall == Stall::InTheCallback) {
            std::this_thread::sleep_for(stallLength);
            stallEnd = Clock::now();
        }
    });
    ASSERT_TRUE(link.start(100));
    ASSERT_TRUE(runLoopUntil([&] { return !times.empty(); }));
    if (GetParam().stall == Stall::InTheLoop) {
        std::this_thread::sleep_for(stallLength);
        stallEnd = Clock::now();
    }
    const std::size_t before = times.size();
    ASSERT_TRUE(runLoopUntil([&] { return times.size() >= before + 3; }));
    runLoopFor(60ms);
    link.stop();
    // Without skipping, the twenty missed refreshes would come back to back right after the
    // stall. A busy machine only delays callbacks, so it can never raise this count.
    const auto burst = std::count_if(times.begin() + static_cast<std::ptrdiff_t>(before),
                                     times.end(), [&](auto t) { return t < stallEnd + 50ms; });
    EXPECT_LE(burst, 8);
}

INSTANTIATE_TEST_SUITE_P(Stalls, DisplayLinkStall,
                         ::testing::Values(StallRow{"slow callback", Stall::InTheCallback},
                                           StallRow{"stalled loop", Stall::InTheLoop}),
                         testing::RowNamedBy<&StallRow::label>());

} // namespace
} // namespace velvo::platform
