#include "support/fault_point_child.h"

#include <atomic>
#include <sys/wait.h>
#include <unistd.h>

namespace velvo::testing {

namespace {

// A child that hangs ends itself, and the test fails instead of waiting for ever.
constexpr unsigned childDeadlineSeconds = 120;

} // namespace

bool crashChildAt(const std::string& point, int occurrence, const FaultPointWork& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(childDeadlineSeconds);
        std::atomic<int> seen{0};
        const FaultReach reach = [&](std::string_view name) {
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
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace velvo::testing
