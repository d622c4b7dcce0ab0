#include "platform/dispatch.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <exception>
#include <future>
#include <limits>
#include <map>
#include <thread>

namespace velvo::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The thread that ran static initialisation is the main thread until Qt says otherwise.
const std::thread::id initialThread = std::this_thread::get_id();

void runGuarded(const std::string& label, const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& error) {
        systemLog("A task on queue " + label + " failed: " + error.what());
    } catch (...) {
        systemLog("A task on queue " + label + " failed with an unknown error.");
    }
}

// Tasks for the main queue that arrive before the QCoreApplication exists wait here and are
// posted when it is constructed.
std::mutex mainMutex;
std::vector<std::function<void()>> mainPending;
QCoreApplication* mainFlushedFor = nullptr;

void postToApplication(QCoreApplication* app, std::function<void()> task) {
    QMetaObject::invokeMethod(
        app, [task = std::move(task)] { runGuarded("main", task); }, Qt::QueuedConnection);
}

void postToMain(std::function<void()> task) {
    std::lock_guard lock(mainMutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (app && app == mainFlushedFor) {
        postToApplication(app, std::move(task));
    } else {
        mainPending.push_back(std::move(task));
    }
}

void flushMainPending() {
    std::lock_guard lock(mainMutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        return;
    }
    mainFlushedFor = app;
    for (auto& task : mainPending) {
        postToApplication(app, std::move(task));
    }
    mainPending.clear();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(flushMainPending)

struct DispatchQueue::Impl {
    std::string label;
    bool isMain = false;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> ready;
    // Equal deadlines keep their submission order.
    std::multimap<Clock::time_point, std::function<void()>> delayed;
    bool stopping = false;
    // stop() ran: nothing new is accepted.
    bool stopped = false;
    int width = 1;
    // Threads start when work arrives and end after a quiet spell, so an idle program holds
    // no worker threads (and no per-thread malloc arenas).
    int running = 0;
    int idle = 0;
    std::condition_variable exited;

    void work();
    // Called with the mutex held after work was added.
    void ensureWorker(const std::shared_ptr<Impl>& self);
};

namespace {
thread_local const DispatchQueue::Impl* currentQueue = nullptr;
constexpr auto idleLifetime = std::chrono::seconds(5);
} // namespace

void DispatchQueue::Impl::ensureWorker(const std::shared_ptr<Impl>& self) {
    const bool wanted = running == 0 || static_cast<int>(ready.size()) > idle;
    if (!wanted || running >= width || stopping) {
        return;
    }
    ++running;
    // The thread shares ownership so that a queue destroyed from its own task stays valid
    // until that thread has finished.
    std::thread([impl = self] { impl->work(); }).detach();
}

void DispatchQueue::Impl::work() {
    currentQueue = this;
    std::unique_lock lock(mutex);
    for (;;) {
        const auto now = Clock::now();
        while (!delayed.empty() && delayed.begin()->first <= now) {
            ready.push_back(std::move(delayed.begin()->second));
            delayed.erase(delayed.begin());
        }
        if (!ready.empty()) {
            auto task = std::move(ready.front());
            ready.pop_front();
            if (!ready.empty()) {
                wake.notify_one();
            }
            lock.unlock();
            runGuarded(label, task);
            task = nullptr; // release what the task holds before waiting again
            lock.lock();
            continue;
        }
        if (stopping) {
            break;
        }
        ++idle;
        if (delayed.empty()) {
            const bool quiet = !wake.wait_for(lock, idleLifetime, [this] {
                return stopping || !ready.empty() || !delayed.empty();
            });
            --idle;
            if (quiet) {
                break;
            }
        } else {
            wake.wait_until(lock, delayed.begin()->first);
            --idle;
        }
    }
    --running;
    exited.notify_all();
}

DispatchQueue::DispatchQueue(std::string label, int width) : impl_(std::make_shared<Impl>()) {
    impl_->label = std::move(label);
    impl_->width = std::max(1, width);
}

DispatchQueue::DispatchQueue(MainTag) : impl_(std::make_shared<Impl>()) {
    impl_->label = "main";
    impl_->isMain = true;
}

DispatchQueue::~DispatchQueue() {
    if (impl_->isMain) {
        return;
    }
    std::unique_lock lock(impl_->mutex);
    impl_->stopping = true;
    impl_->wake.notify_all();
    // Destroyed from one of its own tasks, that thread cannot wait for itself.
    const int own = currentQueue == impl_.get() ? 1 : 0;
    impl_->exited.wait(lock, [this, own] { return impl_->running <= own; });
}

void DispatchQueue::stop(QueuedTasks queued) {
    if (impl_->isMain) {
        return;
    }
    std::deque<std::function<void()>> dropped;
    std::multimap<Clock::time_point, std::function<void()>> droppedDelayed;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        impl_->stopped = true;
        droppedDelayed.swap(impl_->delayed);
        if (queued == QueuedTasks::drop) {
            dropped.swap(impl_->ready);
        }
    }
    impl_->wake.notify_all();
    {
        std::unique_lock lock(impl_->mutex);
        impl_->exited.wait(lock, [this] { return impl_->running == 0; });
    }
    // What the dropped tasks hold is released here, outside the queue's lock.
}

bool DispatchQueue::isStopped() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->stopped;
}

void DispatchQueue::async(std::function<void()> task) {
    if (!task) {
        return;
    }
    if (impl_->isMain) {
        postToMain(std::move(task));
        return;
    }
    // The task may end the queue's life as soon as it can run: keep what this call touches.
    const std::shared_ptr<Impl> impl = impl_;
    std::lock_guard lock(impl->mutex);
    if (impl->stopped) {
        return;
    }
    impl->ready.push_back(std::move(task));
    impl->ensureWorker(impl);
    impl->wake.notify_one();
}

void DispatchQueue::sync(std::function<void()> task) {
    if (!task) {
        return;
    }
    if (impl_->isMain ? isMainThread() : currentQueue == impl_.get()) {
        task();
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    async([&task, &done] {
        try {
            task();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void DispatchQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> task) {
    if (!task) {
        return;
    }
    if (delay <= std::chrono::milliseconds::zero()) {
        async(std::move(task));
        return;
    }
    // Beyond what a timer can hold the task would never run anyway.
    delay = std::min(delay, std::chrono::milliseconds(std::numeric_limits<int>::max()));
    if (impl_->isMain) {
        // The timer is started from the main thread, which owns the event loop it runs in.
        postToMain([delay, task = std::move(task)] {
            QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(),
                               [task] { runGuarded("main", task); });
        });
        return;
    }
    const std::shared_ptr<Impl> impl = impl_;
    std::lock_guard lock(impl->mutex);
    if (impl->stopped) {
        return;
    }
    impl->delayed.emplace(Clock::now() + delay, std::move(task));
    impl->ensureWorker(impl);
    impl->wake.notify_all();
}

const std::string& DispatchQueue::label() const {
    return impl_->label;
}

DispatchQueue& DispatchQueue::main() {
    // Never destroyed: tasks may be posted to it while the program shuts down.
    static DispatchQueue* queue = new DispatchQueue(MainTag{});
    return *queue;
}

DispatchQueue& DispatchQueue::global() {
    static DispatchQueue queue("velvo.global",
                               static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
    return queue;
}

bool isMainThread() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        return QThread::currentThread() == app->thread();
    }
    return std::this_thread::get_id() == initialThread;
}

void DispatchGroup::enter() {
    std::lock_guard lock(state_->mutex);
    ++state_->count;
}

void DispatchGroup::leave() {
    const std::shared_ptr<State> state = state_;
    // Once a waiter sees zero, the notifications are already on their queues.
    std::lock_guard lock(state->mutex);
    if (state->count == 0 || --state->count > 0) {
        return;
    }
    for (auto& [queue, task] : state->notifications) {
        queue->async(std::move(task));
    }
    state->notifications.clear();
    state->zero.notify_all();
}

bool DispatchGroup::wait(std::chrono::milliseconds timeout) {
    const std::shared_ptr<State> state = state_;
    std::unique_lock lock(state->mutex);
    return state->zero.wait_for(lock, timeout, [&] { return state->count == 0; });
}

void DispatchGroup::notify(DispatchQueue& queue, std::function<void()> task) {
    const std::shared_ptr<State> state = state_;
    std::lock_guard lock(state->mutex);
    if (state->count > 0) {
        state->notifications.emplace_back(&queue, std::move(task));
    } else {
        queue.async(std::move(task));
    }
}

} // namespace velvo::platform
