/*
 * Spreads a loop over the caller and queue tasks that all draw indices from one shared counter.
 * Each finished or skipped index adds to done, and the caller waits until done reaches count
 * before it returns or rethrows. The shared Work is owned jointly by the caller and the tasks, so
 * a task that starts late still finds valid memory.
 */
#include "platform/parallel_for.h"

#include "platform/dispatch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace velvo::platform {

namespace {

constexpr std::size_t noFailure = std::numeric_limits<std::size_t>::max();

std::atomic<bool> forkedChild{false};
// Registered once, when this file's code is first loaded.
[[maybe_unused]] const bool forkWatched = [] {
    ::pthread_atfork(nullptr, nullptr, [] { forkedChild.store(true); });
    return true;
}();

// Shared with the helper tasks, which may start only after the call has returned: by then every
// index is taken and they leave at once without touching the body.
struct Work {
    std::size_t count = 0;
    std::function<void(std::size_t)> body;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> lowestFailure{noFailure};

    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;
    std::exception_ptr failure;

    void run() {
        for (;;) {
            // Each fetch_add hands out a different index; values at or above count mean no work is
            // left. Relaxed order is enough, since the results reach the caller through the mutex.
            const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= count) {
                return;
            }
            std::exception_ptr thrown;
            // If 7 throws, 8 can be skipped but 3 still runs, and if 3 throws too it replaces 7
            // below.
            if (index < lowestFailure.load(std::memory_order_acquire)) {
                try {
                    body(index);
                } catch (...) {
                    thrown = std::current_exception();
                }
            }
            std::lock_guard lock(mutex);
            if (thrown && index < lowestFailure.load(std::memory_order_relaxed)) {
                lowestFailure.store(index, std::memory_order_release);
                failure = thrown;
            }
            // Skipped indices count as well; otherwise the caller would wait forever.
            if (++done == count) {
                finished.notify_all();
            }
        }
    }
};

} // namespace

bool helperThreadsAvailable() {
    return !forkedChild.load();
}

std::size_t availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body,
                 std::size_t workers) {
    parallelFor(count, body, workers, DispatchQueue::global());
}

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body,
                 std::size_t workers, DispatchQueue& queue) {
    if (count == 0) {
        return;
    }
    const std::size_t cores = availableCores();
    // With 8 cores, workers 0 and count 3 this gives 3: two helper tasks and the caller.
    workers = std::min({workers == 0 ? cores : workers, cores, count});
    if (!helperThreadsAvailable()) {
        workers = 1;
    }
    auto work = std::make_shared<Work>();
    work->count = count;
    work->body = body;
    for (std::size_t helper = 1; helper < workers; ++helper) {
        queue.async([work] { work->run(); });
    }
    work->run();
    // The wait counts indices, not tasks, so helpers still queued do not delay the return.
    std::unique_lock lock(work->mutex);
    work->finished.wait(lock, [&] { return work->done == work->count; });
    if (work->failure) {
        std::rethrow_exception(work->failure);
    }
}

} // namespace velvo::platform
