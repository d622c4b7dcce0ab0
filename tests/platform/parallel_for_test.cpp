/*
 * Checks parallelFor, which spreads a loop's indexes over the calling thread and helper threads.
 * The first tests cover its contract: each index runs once, no more run together than the cores
 * allow, and the lowest failing index decides the exception. The last two cover cases where
 * helpers cannot help, because the caller occupies the queue's only thread or because a fork left
 * them behind. There the caller must finish the work alone, so both tests wait with a time limit
 * and turn a hang into a failure.
 */
#include "platform/parallel_for.h"

#include "platform/dispatch.h"

#include <atomic>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velvo::platform {
namespace {

using namespace std::chrono_literals;

TEST(ParallelFor, RunsEveryIndexOnceOnAtMostTheCoresAsked) {
    for (const std::size_t workers : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        std::vector<std::atomic<int>> runs(2000);
        std::atomic<int> running{0};
        std::atomic<int> mostAtOnce{0};
        parallelFor(
            runs.size(),
            [&](std::size_t index) {
                const int now = ++running;
                int seen = mostAtOnce.load();
                // Raises the recorded maximum to now. A failed exchange reloads seen, so the loop
                // ends once this thread has stored its value or another has stored one at least as
                // high.
                while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
                }
                ++runs[index];
                // Gives other workers a chance to overlap with this index while it still counts as
                // running.
                std::this_thread::yield();
                --running;
            },
            workers);
        for (std::size_t index = 0; index < runs.size(); ++index) {
            ASSERT_EQ(runs[index].load(), 1) << "index " << index << ", workers " << workers;
        }
        const std::size_t limit = workers == 0 ? availableCores() : workers;
        // A request above the machine's cores is capped: 3 workers on a 2-core machine may run at
        // most 2 at once.
        EXPECT_LE(static_cast<std::size_t>(mostAtOnce.load()), std::min(limit, availableCores()))
            << "workers " << workers;
    }
    parallelFor(0, [](std::size_t) { FAIL() << "no index to run"; });
}

TEST(ParallelFor, RethrowsTheLowestFailingIndexWhateverFinishesFirst) {
    // Which index fails first depends on timing, so the race is repeated.
    for (int run = 0; run < 50; ++run) {
        try {
            parallelFor(600, [](std::size_t index) {
                if (index == 450 || index == 130 || index == 590) {
                    throw std::runtime_error(std::to_string(index));
                }
                if (index < 130) {
                    // The lowest failure comes late, after higher ones have thrown.
                    std::this_thread::sleep_for(50us);
                }
            });
            FAIL() << "nothing thrown";
        } catch (const std::runtime_error& error) {
            ASSERT_STREQ(error.what(), "130") << "run " << run;
        }
    }
}

TEST(ParallelFor, OnOneWorkerIsTheLoopInOrder) {
    std::vector<std::size_t> order;
    EXPECT_THROW(parallelFor(
                     100,
                     [&](std::size_t index) {
                         // The vector has no lock; this works only because a single worker runs
                         // the indexes one after another.
                         order.push_back(index);
                         if (index == 41) {
                             throw std::runtime_error("41");
                         }
                     },
                     1),
                 std::runtime_error);
    // Indexes 0 to 41 ran, which makes 42, and nothing ran after the one that threw.
    ASSERT_EQ(order.size(), 42u);
    for (std::size_t index = 0; index < order.size(); ++index) {
        EXPECT_EQ(order[index], index);
    }
}

TEST(ParallelFor, FinishesFromTheOnlyThreadOfItsQueue) {
    // Its helpers queue up behind the task that waits for them, so the caller does every index.
    DispatchQueue queue("velvo.test.parallel-for", 1);
    std::promise<int> total;
    auto result = total.get_future();
    queue.async([&] {
        std::atomic<int> sum{0};
        parallelFor(
            64, [&](std::size_t index) { sum += static_cast<int>(index); }, 8, queue);
        total.set_value(sum.load());
    });
    // A bounded wait, since a caller stuck waiting for its helpers would never set the promise.
    ASSERT_EQ(result.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(result.get(), 64 * 63 / 2);
}

TEST(ParallelFor, FinishesInAChildForkedWhileHelpersWait) {
    // The helpers of this call are left waiting for work when the child is forked; in the
    // child they are gone, with the queue's locks and wake-ups in whatever state they were.
    std::atomic<int> warmUp{0};
    // Gets the helpers started before the fork; without it the child would have no lost helpers to
    // cope with.
    parallelFor(1000, [&](std::size_t) { ++warmUp; });
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child reports through its exit code only: 0 needs the right sum, 499500, and helpers
        // known to be unavailable. It leaves with _exit so that it neither runs the remaining
        // tests nor the parent's exit handlers.
        std::atomic<long> sum{0};
        parallelFor(1000, [&](std::size_t index) { sum += static_cast<long>(index); });
        ::_exit(sum == 1000L * 999 / 2 && !helperThreadsAvailable() ? 0 : 1);
    }
    EXPECT_TRUE(helperThreadsAvailable());
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int status = 0;
    pid_t ended = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, so the deadline can be checked
    // between polls.
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the forked child did not finish";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace velvo::platform
