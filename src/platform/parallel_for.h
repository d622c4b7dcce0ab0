#pragma once

#include <cstddef>
#include <functional>

namespace velvo::platform {

class DispatchQueue;

// Runs body(0) … body(count − 1), each once, on the calling thread and on up to `workers` − 1
// tasks of `queue` (the shared concurrent queue unless told; `workers` 0 means one per core,
// and never more than the cores the machine has). Returns when every index has run or been
// skipped. The caller takes part, so the call finishes even while every thread of the queue is
// busy, also when it is made from one of them.
//
// When body throws, the indices above it that have not started are skipped, and the exception
// of the lowest index that threw is rethrown once the running ones are done: the same
// exception a loop in index order would have ended with, as long as each index fails or not on
// its own. In a forked child every index runs on the calling thread, in order.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body,
                 std::size_t workers = 0);
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body,
                 std::size_t workers, DispatchQueue& queue);

// The number of cores this process may run on (at least 1).
std::size_t availableCores();

// False in a process forked from one that may have run helper threads: only the forking thread
// lives on there, and the shared queue's locks may be held by threads that are gone. Work is
// then done on the calling thread alone (parallelFor does so itself).
bool helperThreadsAvailable();

} // namespace velvo::platform
