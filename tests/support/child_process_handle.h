// A long-running child process for tests (an X server, a window manager, the program under
// test): started without a shell, its output sent to files, stopped with TERM then KILL.
// The child is killed by the kernel when the test process dies, so no server outlives a
// crashed or timed-out test (the kernel ties this to the thread that started the child: start
// children from a thread that lives as long as they should, such as the test's main thread).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace velvo::testing {

using Environment = std::vector<std::pair<std::string, std::string>>;

// The current process's environment with `changes` applied: a pair with an empty value
// removes that variable.
std::vector<std::string> environmentWith(const Environment& changes);

struct ChildProcessOptions {
    std::string executable; // looked up in PATH when it holds no "/"
    std::vector<std::string> arguments;
    Environment environment;                         // changes to the test process's environment
    std::optional<std::filesystem::path> outputFile; // stdout and stderr; /dev/null when absent
    std::vector<int> inheritedDescriptors; // kept open in the child (e.g. a -displayfd pipe)
};

class ChildProcessHandle {
public:
    ChildProcessHandle() = default;
    // `standardInput` is what the child reads (e.g. a pipe holding a password), /dev/null when
    // absent; the caller keeps and closes its own descriptor.
    explicit ChildProcessHandle(const ChildProcessOptions& options,
                                std::optional<int> standardInput = std::nullopt);
    ~ChildProcessHandle();
    ChildProcessHandle(ChildProcessHandle&& other) noexcept;
    ChildProcessHandle& operator=(ChildProcessHandle&& other) noexcept;
    ChildProcessHandle(const ChildProcessHandle&) = delete;
    ChildProcessHandle& operator=(const ChildProcessHandle&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // True while the child has not ended (reaps it when it has).
    bool isRunning();
    // The exit status once the child ended by itself (waits up to `timeout`); absent otherwise.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    // TERM, then KILL after `grace`; returns the exit status (128 + signal when signalled).
    int stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

private:
    bool reap(bool block);

    pid_t pid_ = -1;
    std::optional<int> status_;
};

} // namespace velvo::testing
