/*
 * Checks the task queues and groups that carry work between threads: order, width, delays, errors,
 * stopping and the main thread's queue. Tasks on ordinary queues run on worker threads, and the
 * tests meet them through promises, groups, atomics or a sync call. Tasks for the main queue run
 * only while the main thread turns its event loop, so those tests must pump it and may not simply
 * block. Many waits have a generous limit, so that a fault shows as a failure and not as a hang.
 */
#include "platform/dispatch.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <barrier>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace velvo::platform {
namespace {

using namespace std::chrono_literals;

// Posted during static initialisation, long before the test main creates the application.
std::atomic<bool> postedBeforeApplicationRan{false};
// Both flags stand before the initialiser that posts the task, because objects in one file are
// initialised in the order they are written.
std::atomic<bool> postedBeforeApplicationOnMain{false};
// The value records whether the application was still missing when the task was posted, so the
// test can prove that it covered the early case.
const bool postedBeforeApplication = [] {
    DispatchQueue::main().async([] {
        // The thread is noted before the flag that the test waits for, so it can be read once that
        // flag is set.
        postedBeforeApplicationOnMain = isMainThread();
        postedBeforeApplicationRan = true;
    });
    return QCoreApplication::instance() == nullptr;
}();

// Runs the main thread's event loop until the condition holds or a generous limit passes.
bool pumpMainUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    // Main queue tasks run inside processEvents, on the calling thread, so this must be called
    // from the main thread. The short sleep keeps the loop from spinning, and false means that the
    // limit passed first.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(DispatchQueue, SerialQueueRunsTasksOneAtATimeInOrder) {
    // A plain vector without a lock is enough: tasks of a serial queue do not overlap, and it is
    // read only after the queue has been destroyed.
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    {
        DispatchQueue queue("test.serial");
        EXPECT_EQ(queue.label(), "test.serial");
        for (int i = 0; i < 500; ++i) {
            queue.async([&, i] {
                // fetch_add returns the count from before, so anything but 0 means that another
                // task was still between its two counter steps.
                if (running.fetch_add(1) != 0) {
                    overlapped = true;
                }
                order.push_back(i);
                running.fetch_sub(1);
            });
        }
    } // the destructor drains the queue
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_FALSE(overlapped);
}

TEST(DispatchQueue, ConcurrentQueueRunsUpToItsWidthAtOnce) {
    constexpr int width = 3;
    DispatchQueue queue("test.concurrent", width);
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> met{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    DispatchGroup group;
    // Twice as many tasks as the width: three can run while three must wait for a place.
    for (int i = 0; i < width * 2; ++i) {
        group.enter();
        queue.async([&] {
            int now = running.fetch_add(1) + 1;
            int seen = mostAtOnce.load();
            // Raises the maximum to `now`. When another thread changes it first, the failed
            // exchange reloads `seen`, and the loop ends once the stored maximum is at least as
            // high.
            while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
            }
            met.fetch_add(1);
            released.wait_for(10s);
            running.fetch_sub(1);
            group.leave();
        });
    }
    // All `width` tasks must be able to run together; none beyond them.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (met.load() < width && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(met.load(), width);
    // A pause in which a fourth task would show itself if the queue let it start. The three that
    // run are still held by the promise.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(running.load(), width);
    release.set_value();
    // The counters and the group are declared after the queue and so are destroyed before it. The
    // tasks must have finished with them by then, which is why leave() is the last thing each task
    // does.
    EXPECT_TRUE(group.wait(10s));
    EXPECT_EQ(mostAtOnce.load(), width);
}

TEST(DispatchQueue, SyncWaitsForTheTaskAndRethrows) {
    DispatchQueue queue("test.sync");
    int value = 0;
    queue.sync([&] { value = 42; });
    EXPECT_EQ(value, 42);
    // An exception from a sync task goes to the caller, who is waiting for it. The async case
    // further down has no such caller and ends in the log.
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    // The queue still works after a task threw.
    queue.sync([&] { value = 7; });
    EXPECT_EQ(value, 7);
}

TEST(DispatchQueue, SyncFromInsideTheQueueRunsInline) {
    DispatchQueue queue("test.reentrant");
    bool inner = false;
    // The inner call runs on the queue's own thread. If it were queued and waited for, it would
    // wait for the outer task, which is itself waiting, and neither would end.
    queue.sync([&] { queue.sync([&] { inner = true; }); });
    EXPECT_TRUE(inner);
}

TEST(DispatchQueue, AsyncTaskThatThrowsIsLoggedAndTheQueueGoesOn) {
    LogCapture capture;
    DispatchQueue queue("test.throwing");
    queue.async([] { throw std::runtime_error("disk on fire"); });
    bool after = false;
    // On a serial queue this also serves as a fence: once it returns, the throwing task has run
    // and its log line can be looked for.
    queue.sync([&] { after = true; });
    EXPECT_TRUE(after);
    EXPECT_TRUE(capture.contains("disk on fire"));
    EXPECT_TRUE(capture.contains("test.throwing"));
}

TEST(DispatchQueue, AsyncAfterRunsNoEarlierThanItsDelayAndInDeadlineOrder) {
    DispatchQueue queue("test.after");
    std::mutex mutex;
    std::vector<int> order;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration firstRanAfter{};
    DispatchGroup group;
    group.enter();
    group.enter();
    // The later deadline is posted first, so the result 0, 1, 2 can come only from the deadlines
    // and not from the order of posting. The group counts just the two delayed tasks; the
    // immediate one has run long before them.
    queue.asyncAfter(120ms, [&] {
        std::lock_guard lock(mutex);
        order.push_back(2);
        group.leave();
    });
    queue.asyncAfter(40ms, [&] {
        std::lock_guard lock(mutex);
        firstRanAfter = std::chrono::steady_clock::now() - start;
        order.push_back(1);
        group.leave();
    });
    queue.async([&] {
        std::lock_guard lock(mutex);
        order.push_back(0);
    });
    ASSERT_TRUE(group.wait(10s));
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_GE(firstRanAfter, 40ms);
}

TEST(DispatchQueue, DestructionDropsDelayedTasksNotYetDue) {
    std::atomic<bool> ran{false};
    std::atomic<int> drained{0};
    const auto start = std::chrono::steady_clock::now();
    {
        DispatchQueue queue("test.drop");
        // Destroying the queue runs what is already due, here the ten tasks, but neither runs nor
        // waits for a task whose time has not come.
        queue.asyncAfter(1h, [&] { ran = true; });
        for (int i = 0; i < 10; ++i) {
            queue.async([&] { drained.fetch_add(1); });
        }
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(drained.load(), 10);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s); // it did not wait for the hour
}

TEST(DispatchQueue, TasksPostedByDrainingTasksStillRun) {
    std::atomic<int> count{0};
    {
        DispatchQueue queue("test.chain");
        queue.async([&] {
            count.fetch_add(1);
            // The inner task may be posted while the destructor is already draining. It must still
            // be accepted and run, which gives a count of 2.
            queue.async([&] { count.fetch_add(1); });
        });
    }
    EXPECT_EQ(count.load(), 2);
}

TEST(DispatchQueue, StopDroppingQueuedTasksWaitsOnlyForTheRunningOne) {
    DispatchQueue queue("test.stop");
    std::promise<void> running;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished{false};
    std::atomic<int> queuedRan{0};
    queue.async([&] {
        running.set_value();
        released.wait();
        finished = true;
    });
    for (int i = 0; i < 5; ++i) {
        queue.async([&] { queuedRan.fetch_add(1); });
    }
    // Waiting here makes sure that the first task is running and the five others are queued behind
    // it when the queue is stopped.
    running.get_future().wait();
    // The running task ends only once the queue has stopped taking its queued tasks.
    std::thread releaser([&] {
        while (!queue.isStopped()) {
            std::this_thread::yield();
        }
        release.set_value();
    });
    // The call blocks until the running task ends, so the release has to come from another thread.
    // The five queued tasks are dropped without running.
    queue.stop(DispatchQueue::QueuedTasks::drop);
    releaser.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(queuedRan.load(), 0);
    // Nothing new is taken once stopped.
    queue.async([&] { queuedRan.fetch_add(1); });
    queue.asyncAfter(1ms, [&] { queuedRan.fetch_add(1); });
    EXPECT_EQ(queuedRan.load(), 0);
}

// The process's thread count, from the kernel's own list.
int threadCount() {
    int count = 0;
    // Linux lists each thread of the process as one entry here, so threads of other queues count
    // as well.
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// Polls for an exact number, because idle threads end by themselves some time after their last
// task. Threads that other code starts or ends meanwhile would disturb the count.
bool waitForThreadCount(int wanted, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (threadCount() != wanted) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// An idle queue holds no threads: they start with the first task and end after a quiet spell,
// and a later task starts them again.
TEST(DispatchQueue, ThreadsExistOnlyWhileThereIsWork) {
    // Taken before the queue exists, so that neither making a queue of width 4 nor leaving it idle
    // may add a thread.
    const int before = threadCount();
    DispatchQueue queue("test.lazy", 4);
    EXPECT_EQ(threadCount(), before);

    std::promise<void> ran;
    queue.async([&] { ran.set_value(); });
    ran.get_future().wait();
    EXPECT_GT(threadCount(), before);
    EXPECT_TRUE(waitForThreadCount(before)) << threadCount() << " threads, " << before << " before";

    std::promise<void> again;
    // The delayed post must bring a thread back too, although the earlier ones have ended by now.
    queue.asyncAfter(10ms, [&] { again.set_value(); });
    again.get_future().wait();
    EXPECT_TRUE(waitForThreadCount(before));
}

TEST(DispatchQueue, MainThreadIsTheTestThread) {
    EXPECT_TRUE(isMainThread());
    DispatchQueue queue("test.thread");
    // Starts as true so that a task that did not run would fail the test as well.
    bool onMain = true;
    queue.sync([&] { onMain = isMainThread(); });
    EXPECT_FALSE(onMain);
}

TEST(DispatchQueue, MainQueueRunsPostsOnTheMainThread) {
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
    std::thread poster([&] {
        DispatchQueue::main().async([&] {
            onMain = std::this_thread::get_id() == mainThread && isMainThread();
            ran = true;
        });
    });
    // After the join the post has surely been made, so the flag is still false only because the
    // event loop has not turned.
    poster.join();
    EXPECT_FALSE(ran); // nothing runs until the event loop turns
    ASSERT_TRUE(pumpMainUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain);
}

TEST(DispatchQueue, MainQueueHoldsPostsMadeBeforeTheApplicationExists) {
    // Without this the test could pass on a post made in the ordinary way, after the application
    // was created.
    ASSERT_TRUE(postedBeforeApplication);
    ASSERT_TRUE(pumpMainUntil([] { return postedBeforeApplicationRan.load(); }));
    EXPECT_TRUE(postedBeforeApplicationOnMain);
}

TEST(DispatchQueue, MainQueueKeepsPostingOrder) {
    // Needs no lock: the tasks that append and the check that reads the size run on the main
    // thread.
    std::vector<int> order;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            DispatchQueue::main().async([&order, i] { order.push_back(i); });
        }
    });
    poster.join();
    ASSERT_TRUE(pumpMainUntil([&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

TEST(DispatchQueue, MainQueueAsyncAfterRunsOnTheMainThreadAfterTheDelay) {
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration ranAfter{};
    DispatchQueue::global().async([&] {
        // Posted from a worker thread, so the delay has to be kept by the main queue and not by
        // the thread that asked for it.
        DispatchQueue::main().asyncAfter(60ms, [&] {
            ranAfter = std::chrono::steady_clock::now() - start;
            onMain = std::this_thread::get_id() == mainThread;
            ran = true;
        });
    });
    ASSERT_TRUE(pumpMainUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain);
    EXPECT_GE(ranAfter, 55ms); // timers may round by a millisecond or so
}

TEST(DispatchQueue, MainQueueSync) {
    int value = 0;
    // If it were queued instead, the main thread would be waiting for a task that only it can run.
    DispatchQueue::main().sync([&] { value = 1; }); // on the main thread: at once
    EXPECT_EQ(value, 1);

    std::atomic<bool> done{false};
    std::thread worker([&] {
        DispatchQueue::main().sync([&] { value = 2; });
        done = true;
    });
    // The worker is blocked until the main thread turns its loop, so the pumping must come before
    // the join. The other way round, both would wait for each other.
    ASSERT_TRUE(pumpMainUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(value, 2);
}

TEST(DispatchQueue, GlobalQueueIsConcurrent) {
    auto& global = DispatchQueue::global();
    EXPECT_EQ(&global, &DispatchQueue::global());
    // Each task waits at the barrier for the other. With one thread the first would stay there,
    // and the wait on the group below would run out of time.
    std::barrier meet(2);
    DispatchGroup group;
    std::atomic<int> met{0};
    for (int i = 0; i < 2; ++i) {
        group.enter();
        global.async([&] {
            meet.arrive_and_wait(); // needs two threads at once
            met.fetch_add(1);
            group.leave();
        });
    }
    ASSERT_TRUE(group.wait(10s));
    EXPECT_EQ(met.load(), 2);
}

TEST(DispatchGroup, WaitAndNotify) {
    DispatchGroup group;
    EXPECT_TRUE(group.wait(0ms)); // nothing outstanding

    DispatchQueue queue("test.group", 4);
    std::atomic<int> finished{0};
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    for (int i = 0; i < 8; ++i) {
        group.enter();
        queue.async([&] {
            opened.wait();
            finished.fetch_add(1);
            group.leave();
        });
    }
    // All eight tasks are held at the gate, so the wait must run out and return false.
    EXPECT_FALSE(group.wait(20ms));

    std::atomic<int> notifiedAt{-1};
    DispatchQueue notifyQueue("test.group.notify");
    // The notification stores how many tasks had finished when it ran. Each task counts itself
    // before it leaves the group, so 8 shows that the notification came after the last leave.
    group.notify(notifyQueue, [&] { notifiedAt = finished.load(); });
    gate.set_value();
    ASSERT_TRUE(group.wait(10s));
    // The empty task takes its place behind the notification on this serial queue, so the value is
    // set when the call returns.
    notifyQueue.sync([] {});
    EXPECT_EQ(notifiedAt.load(), 8);

    // Notify on an empty group runs at once (on its queue).
    std::atomic<bool> immediate{false};
    group.notify(notifyQueue, [&] { immediate = true; });
    notifyQueue.sync([] {});
    EXPECT_TRUE(immediate);
}

TEST(DispatchGroup, UnbalancedLeaveIsIgnored) {
    DispatchGroup group;
    // If this took the count to -1, the enter below would bring it back to 0 and the wait would
    // wrongly succeed. The count must stay at 0, so that one enter makes the group busy.
    group.leave();
    group.enter();
    EXPECT_FALSE(group.wait(0ms));
    group.leave();
    EXPECT_TRUE(group.wait(0ms));
}

TEST(DispatchGroup, NotifyOnTheMainQueue) {
    DispatchGroup group;
    group.enter();
    std::atomic<bool> notified{false};
    // The last leave happens on a worker, yet the notification must run on the main queue. On any
    // other thread it would store false, and the pump would give up at its limit.
    group.notify(DispatchQueue::main(), [&] { notified = isMainThread(); });
    DispatchQueue::global().async([&] { group.leave(); });
    ASSERT_TRUE(pumpMainUntil([&] { return notified.load(); }));
}

} // namespace
} // namespace velvo::platform
