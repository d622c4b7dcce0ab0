#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velvo::platform {

// A labelled work queue: serial with width 1, otherwise concurrent on that many threads.
// Tasks that throw are logged and do not stop the queue. The destructor runs every task
// already submitted (and delayed tasks already due), drops delayed tasks not yet due, and
// joins its threads.
class DispatchQueue {
public:
    explicit DispatchQueue(std::string label, int width = 1);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    // What stop() does with tasks submitted but not started.
    enum class QueuedTasks { run, drop };
    // Ends the queue now: queued tasks run or are dropped, the running ones finish, the threads
    // are joined. Tasks submitted afterwards are dropped. The destructor then has nothing left
    // to do. Not for the main queue, nor from one of the queue's own tasks.
    void stop(QueuedTasks queued);
    // stop() has begun: nothing queued will start any more.
    bool isStopped() const;

    void async(std::function<void()> task);
    // Runs the task and waits for it. Called from one of the queue's own threads (or on the
    // main thread for the main queue) the task runs at once instead of deadlocking.
    // An exception thrown by the task is rethrown to the caller.
    void sync(std::function<void()> task);
    void asyncAfter(std::chrono::milliseconds delay, std::function<void()> task);
    const std::string& label() const;

    // The main thread's queue: tasks run from the Qt event loop of the main thread. Tasks
    // posted before the QCoreApplication exists are held and posted when it is created (a
    // sync() from another thread waits until then); tasks still queued when it is destroyed
    // are dropped.
    static DispatchQueue& main();
    // A shared concurrent queue for background work.
    static DispatchQueue& global();

    struct Impl;

private:
    struct MainTag {};
    explicit DispatchQueue(MainTag);
    std::shared_ptr<Impl> impl_;
};

bool isMainThread();

// Counts outstanding work; notify() runs its task on a queue once the count reaches zero.
// Queues given to notify() must outlive the group's pending notifications.
class DispatchGroup {
public:
    DispatchGroup() = default;
    DispatchGroup(const DispatchGroup&) = delete;
    DispatchGroup& operator=(const DispatchGroup&) = delete;

    void enter();
    // A leave() without a matching enter() is ignored.
    void leave();
    // True when the count reached zero within the timeout.
    bool wait(std::chrono::milliseconds timeout);
    void notify(DispatchQueue& queue, std::function<void()> task);

private:
    // Shared with calls in progress, so the group may be destroyed as soon as its count
    // reached zero, even while the leave() that got it there is still returning.
    struct State {
        std::mutex mutex;
        std::condition_variable zero;
        long count = 0;
        std::vector<std::pair<DispatchQueue*, std::function<void()>>> notifications;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace velvo::platform
