// Forked children that run file work and stop at a named fault point: ended there as if
// killed, or held there while the test acts, so that a test meets another process's work cut
// short or half done. The children only do file work.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace velvo::testing {

// What the child's work calls at each fault point it passes.
using FaultReach = std::function<void(std::string_view point)>;
using FaultPointWork = std::function<void(const FaultReach& reach)>;

// Runs `work` in a forked child that ends itself with _exit when `reach` is called with
// `point` for the `occurrence`th time, without any clean-up. True when the child got there.
bool crashChildAt(const std::string& point, int occurrence, const FaultPointWork& work);

// A forked child held at the first time its work reaches a point, until the test lets it go.
class PausedChild {
public:
    PausedChild() = default;
    // A child still held is killed and reaped.
    ~PausedChild();
    PausedChild(const PausedChild&) = delete;
    PausedChild& operator=(const PausedChild&) = delete;

    // Forks the child and returns once it is held at `point`; fails the test when it never
    // gets there (call under ASSERT_NO_FATAL_FAILURE).
    void start(const std::string& point, const FaultPointWork& work);
    // Lets the child go on and waits for it; fails the test unless its work ended well.
    void finish();

private:
    void closeAll();

    pid_t child_ = -1;
    int paused_[2] = {-1, -1}; // the child writes a byte once it is held
    int resume_[2] = {-1, -1}; // the test writes a byte to let it go on
};

} // namespace velvo::testing
