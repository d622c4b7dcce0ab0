/*
 * Starts a program with fork and exec and then follows it through waitpid until its status is
 * known. The constructor leaves the child's pid in pid_; isRunning, waitForExit and stop all
 * collect the child through reap, which keeps the result in status_. Once stop has run, pid_ is
 * -1, but the stored status can still be read. Destruction and move assignment call stop on a
 * child still held, so both can block for the grace period.
 */
#include "support/child_process_handle.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velvo::testing {

std::vector<std::string> environmentWith(const Environment& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // The name ends at the first "=", so "A=b=c" is the variable A; an entry without "="
        // counts as a name as a whole.
        const std::string name = text.substr(0, text.find('='));
        const bool changed = std::any_of(changes.begin(), changes.end(),
                                         [&](const auto& change) { return change.first == name; });
        if (!changed) {
            result.push_back(text);
        }
    }
    // Entries named in changes were left out above, so with FOO=1 inherited, {"FOO", "2"} yields a
    // single FOO=2 and {"FOO", ""} yields none.
    for (const auto& [name, value] : changes) {
        if (!value.empty()) {
            result.push_back(name + "=" + value);
        }
    }
    return result;
}

ChildProcessHandle::ChildProcessHandle(const ChildProcessOptions& options,
                                       std::optional<int> standardInput) {
    // Everything the child needs is prepared before fork: between fork and exec only
    // async-signal-safe calls are allowed in a multi-threaded process.
    std::vector<std::string> arguments{options.executable};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        // These pointers lead into the strings held by arguments, so that vector must not change
        // or go away before exec.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment = environmentWith(options.environment);
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    const std::string output = options.outputFile ? options.outputFile->string() : "/dev/null";
    // Close-on-exec keeps this descriptor out of the new program, while the copies dup2 makes on
    // stdout and stderr lack the flag and stay open.
    const int outputFd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (outputFd < 0 || nullFd < 0) {
        if (outputFd >= 0) {
            ::close(outputFd);
        }
        if (nullFd >= 0) {
            ::close(nullFd);
        }
        throw std::runtime_error("cannot open the output file " + output);
    }
    const std::vector<int> keep = options.inheritedDescriptors;
    const pid_t parent = ::getpid();
    const bool searchPath = options.executable.find('/') == std::string::npos;
    const int inputFd = standardInput.value_or(nullFd);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, its death signal would never arrive; a
        // changed parent pid reveals that case.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::dup2(inputFd, STDIN_FILENO);
        ::dup2(outputFd, STDOUT_FILENO);
        ::dup2(outputFd, STDERR_FILENO);
        for (int fd : keep) {
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0) {
                ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
            }
        }
        ::sigset_t none;
        // The signal mask survives fork and exec, so a SIGTERM blocked in the starting thread
        // would stay blocked in the child and stop would have to wait out its grace period.
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (searchPath) {
            ::execvpe(argv[0], argv.data(), envp.data());
        } else {
            ::execve(argv[0], argv.data(), envp.data());
        }
        ::_exit(127);
    }
    ::close(outputFd);
    ::close(nullFd);
    if (pid < 0) {
        throw std::runtime_error("cannot start " + options.executable + ": " +
                                 std::strerror(errno));
    }
    pid_ = pid;
}

ChildProcessHandle::~ChildProcessHandle() {
    if (pid_ > 0) {
        stop();
    }
}

// The source is left with pid -1, so its destructor does not stop the child that now belongs to
// this handle.
ChildProcessHandle::ChildProcessHandle(ChildProcessHandle&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcessHandle& ChildProcessHandle::operator=(ChildProcessHandle&& other) noexcept {
    if (this != &other) {
        if (pid_ > 0) {
            stop();
        }
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

// Returns true once a status is stored. Later calls answer from status_, because a child can be
// collected by waitpid only once.
bool ChildProcessHandle::reap(bool block) {
    if (status_) {
        return true;
    }
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) {
        // An exit code of 3 is stored as 3; death by SIGKILL (9) is stored as 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }
    return false;
}

bool ChildProcessHandle::isRunning() {
    return pid_ > 0 && !reap(false);
}

std::optional<int> ChildProcessHandle::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The child is checked before the deadline, so a timeout of zero still notices one that has
    // already ended.
    while (!reap(false)) {
        if (pid_ <= 0 || std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
}

int ChildProcessHandle::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) {
        return status_.value_or(-1);
    }
    // A child already collected gets no signal, since the kernel may have given its pid to another
    // process.
    if (!reap(false)) {
        ::kill(pid_, SIGTERM);
        if (!waitForExit(grace)) {
            ::kill(pid_, SIGKILL);
            reap(true);
        }
    }
    const int status = status_.value_or(-1);
    pid_ = -1;
    return status;
}

} // namespace velvo::testing
