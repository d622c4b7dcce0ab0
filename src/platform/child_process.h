#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace velvo::platform {

// What one run of a child process gave back.
struct ProcessResult {
    // The exit code, or 128 + the signal number when a signal ended the child.
    int exitStatus = -1;
    // The child ran past its time limit and was stopped.
    bool timedOut = false;
    // The child wrote more than the output cap and was stopped.
    bool outputExceeded = false;
    // Standard output and standard error together, in the order written; never longer than the
    // cap.
    std::string output;
};

struct ProcessOptions {
    // Open descriptors the child receives as 3, 4, ... in this order; every other descriptor of
    // this process stays closed in the child.
    std::vector<int> inheritedDescriptors;
};

// Runs `executable` (a path; no shell, no PATH search) with `args` as its arguments, standard
// input from /dev/null and standard output and standard error into one pipe that is read as it
// fills. The child's environment is this process's environment with `environment` added or
// replacing what is there. The child leads a process group of its own; when it runs past
// `timeout` or writes more than `maxOutputBytes`, the whole group is asked to terminate, given
// one second, then killed, and the call returns only once the child has been reaped. Blocks the
// calling thread. Throws std::system_error when the child cannot be started.
ProcessResult runProcess(const std::string& executable, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& environment,
                         std::chrono::milliseconds timeout, std::size_t maxOutputBytes,
                         const ProcessOptions& options = {});

// The grace a stopped child gets between the termination request and the kill.
inline constexpr std::chrono::milliseconds kProcessStopGrace{1000};

} // namespace velvo::platform
