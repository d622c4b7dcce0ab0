/*
 * Forks children whose work calls back at named points, and turns reaching one of them into an
 * exit or a pause. crashChildAt reads the outcome from the exit status. PausedChild uses two
 * pipes: start blocks until the child's byte arrives, and finish sends the byte that releases it
 * and then reaps it, so finish needs a successful start before it.
 */
#include "support/fault_point_child.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velvo::testing {

namespace {

// A child that hangs ends itself, and the test fails instead of waiting for ever.
constexpr unsigned childDeadlineSeconds = 120;

void closeDescriptor(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

bool crashChildAt(const std::string& point, int occurrence, const FaultPointWork& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(childDeadlineSeconds);
        std::atomic<int> seen{0};
        const FaultReach reach = [&](std::string_view name) {
            // Other names do not raise the count: with occurrence 2, the first match makes seen 1
            // and goes on, the second ends the child.
            if (name == point && ++seen == occurrence) {
                ::_exit(0);
            }
        };
        try {
            work(reach);
        } catch (...) {
            ::_exit(4);
        }
        ::_exit(3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Work that ends without reaching the point exits with 3, work that throws exits with 4, and
    // the alarm kills by signal; all three give false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

PausedChild::~PausedChild() {
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        int status = 0;
        ::waitpid(child_, &status, 0);
    }
    closeAll();
}

void PausedChild::closeAll() {
    for (int* fd : {&paused_[0], &paused_[1], &resume_[0], &resume_[1]}) {
        closeDescriptor(*fd);
    }
}

void PausedChild::start(const std::string& point, const FaultPointWork& work) {
    ASSERT_EQ(::pipe(paused_), 0);
    ASSERT_EQ(::pipe(resume_), 0);
    child_ = ::fork();
    ASSERT_NE(child_, -1);
    if (child_ == 0) {
        ::alarm(childDeadlineSeconds);
        std::atomic<bool> held{false};
        const FaultReach reach = [&](std::string_view name) {
            // Only the first arrival pauses; later passes through the same point run on.
            if (name == point && !held.exchange(true)) {
                char signal = 'p';
                (void)!::write(paused_[1], &signal, 1);
                (void)!::read(resume_[0], &signal, 1);
            }
        };
        try {
            work(reach);
        } catch (...) {
            ::_exit(4);
        }
        ::_exit(0);
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read below
    // return 0 instead of blocking.
    closeDescriptor(paused_[1]);
    closeDescriptor(resume_[0]);
    char signal = 0;
    ASSERT_EQ(::read(paused_[0], &signal, 1), 1) << "the child never reached " << point;
}

void PausedChild::finish() {
    const char signal = 'r';
    ASSERT_EQ(::write(resume_[1], &signal, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child_, &status, 0), child_);
    // The child is reaped, so the destructor must not signal or wait for this pid again.
    child_ = -1;
    closeAll();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's work failed";
}

} // namespace velvo::testing
