#include "platform/child_process.h"

#include "platform/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velvo::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How often a child is looked at when the kernel cannot tell us of its exit (no pidfd).
constexpr std::chrono::milliseconds kPollSlice{25};

[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

int statusFromWait(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

// A descriptor that becomes readable when the process exits, or -1 where the kernel has none.
// (Called through syscall: the C library's header for it lacks C linkage in C++.)
int openProcessDescriptor(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int pollTimeout(Clock::duration wait) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

// One spawned child. Whatever way the run ends, the destructor makes sure the child and the
// rest of its process group are gone and the child is reaped.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid), pidfd_(openProcessDescriptor(pid)) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    bool reaped() const noexcept { return reaped_; }
    int status() const noexcept { return status_; }
    int pidfd() const noexcept { return reaped_ ? -1 : pidfd_.get(); }

    bool tryReap() noexcept {
        if (reaped_) {
            return true;
        }
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == pid_) {
            markReaped(statusFromWait(status));
        } else if (r < 0) {
            // Someone else reaped it (SIGCHLD ignored): it is gone all the same.
            markReaped(-1);
        }
        return reaped_;
    }

    // The stop sequence: terminate the group, give it the grace, then kill it. Runs once.
    void stop() noexcept {
        if (stopped_) {
            return;
        }
        stopped_ = true;
        if (!tryReap()) {
            signalGroup(SIGTERM);
            if (!waitUntil(Clock::now() + kProcessStopGrace)) {
                signalGroup(SIGKILL);
                reapBlocking();
            }
        }
        // Anything the child started and left behind in its group goes too.
        ::kill(-pid_, SIGKILL);
    }

private:
    void markReaped(int status) noexcept {
        reaped_ = true;
        status_ = status;
        pidfd_.reset();
    }

    void signalGroup(int signal) noexcept {
        if (::kill(-pid_, signal) != 0) {
            ::kill(pid_, signal);
        }
    }

    bool waitUntil(Clock::time_point until) noexcept {
        while (!tryReap()) {
            auto now = Clock::now();
            if (now >= until) {
                return false;
            }
            if (pidfd_.valid()) {
                pollfd fd{pidfd_.get(), POLLIN, 0};
                ::poll(&fd, 1, pollTimeout(until - now));
            } else {
                std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kPollSlice));
            }
        }
        return true;
    }

    void reapBlocking() noexcept {
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &status, 0);
        } while (r < 0 && errno == EINTR);
        markReaped(r == pid_ ? statusFromWait(status) : -1);
    }

    pid_t pid_;
    FileDescriptor pidfd_;
    bool reaped_ = false;
    bool stopped_ = false;
    int status_ = -1;
};

class SpawnFileActions {
public:
    SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

void check(int error, const char* what) {
    if (error != 0) {
        throwErrno(error, what);
    }
}

std::vector<std::string>
childEnvironment(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        std::string_view name = text.substr(0, text.find('='));
        bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                    [&](const auto& item) { return item.first == name; });
        if (!replaced) {
            entries.emplace_back(text);
        }
    }
    for (const auto& [name, value] : overrides) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ProcessResult runProcess(const std::string& executable, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& environment,
                         std::chrono::milliseconds timeout, std::size_t maxOutputBytes,
                         const ProcessOptions& options) {
    const int firstFree = 3 + static_cast<int>(options.inheritedDescriptors.size());

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throwErrno(errno, "pipe2");
    }
    FileDescriptor readEnd(ends[0]);
    // The write end and the descriptors handed down are moved above the numbers the child will
    // use, so no duplication in the child overwrites a source it still needs.
    FileDescriptor lowWriteEnd(ends[1]);
    FileDescriptor writeEnd(::fcntl(lowWriteEnd.get(), F_DUPFD_CLOEXEC, firstFree));
    if (!writeEnd.valid()) {
        throwErrno(errno, "fcntl");
    }
    lowWriteEnd.reset();
    std::vector<FileDescriptor> handedDown;
    for (int fd : options.inheritedDescriptors) {
        handedDown.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, firstFree));
        if (!handedDown.back().valid()) {
            throwErrno(errno, "fcntl");
        }
    }

    SpawnFileActions actions;
    check(posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0),
          "posix_spawn_file_actions_addopen");
    check(posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 1),
          "posix_spawn_file_actions_adddup2");
    check(posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 2),
          "posix_spawn_file_actions_adddup2");
    for (std::size_t i = 0; i < handedDown.size(); ++i) {
        check(posix_spawn_file_actions_adddup2(actions.get(), handedDown[i].get(),
                                               3 + static_cast<int>(i)),
              "posix_spawn_file_actions_adddup2");
    }
    check(posix_spawn_file_actions_addclosefrom_np(actions.get(), firstFree),
          "posix_spawn_file_actions_addclosefrom_np");

    // The child starts with default signal handling, nothing blocked, in a group of its own so
    // that the stop sequence reaches whatever it starts.
    SpawnAttributes attributes;
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    check(posix_spawnattr_setsigmask(attributes.get(), &none), "posix_spawnattr_setsigmask");
    check(posix_spawnattr_setsigdefault(attributes.get(), &all), "posix_spawnattr_setsigdefault");
    check(posix_spawnattr_setpgroup(attributes.get(), 0), "posix_spawnattr_setpgroup");
    check(posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK |
                                                         POSIX_SPAWN_SETSIGDEF |
                                                         POSIX_SPAWN_SETPGROUP),
          "posix_spawnattr_setflags");

    std::vector<std::string> argvStrings;
    argvStrings.reserve(args.size() + 1);
    argvStrings.push_back(executable);
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = pointersTo(argvStrings);
    std::vector<std::string> envStrings = childEnvironment(environment);
    std::vector<char*> envp = pointersTo(envStrings);

    pid_t pid = 0;
    int spawnError = posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(),
                                 argv.data(), envp.data());
    if (spawnError != 0) {
        throwErrno(spawnError, "posix_spawn " + executable);
    }
    writeEnd.reset();
    handedDown.clear();

    Child child(pid);
    ProcessResult result;
    std::string& output = result.output;
    const auto deadline = Clock::now() + timeout;
    char buffer[64 * 1024];

    // The child's output is read as it arrives, never more than one byte past the cap (that
    // byte tells an overrun apart from output that fills the cap exactly). Returns false once
    // the pipe has nothing more to give for now.
    auto readOnce = [&]() {
        std::size_t room = maxOutputBytes - output.size();
        std::size_t want = room < sizeof buffer ? room + 1 : sizeof buffer;
        ssize_t n = ::read(readEnd.get(), buffer, want);
        if (n > 0) {
            output.append(buffer, static_cast<std::size_t>(n));
            if (output.size() > maxOutputBytes) {
                result.outputExceeded = true;
            }
            return true;
        }
        if (n == 0) {
            readEnd.reset();
            return false;
        }
        if (errno == EINTR) {
            return true;
        }
        if (errno == EAGAIN) {
            return false;
        }
        throwErrno(errno, "read");
    };

    while (true) {
        auto now = Clock::now();
        if (now >= deadline) {
            result.timedOut = true;
            break;
        }
        pollfd fds[2];
        nfds_t count = 0;
        int pipeSlot = -1;
        if (readEnd.valid()) {
            pipeSlot = static_cast<int>(count);
            fds[count++] = pollfd{readEnd.get(), POLLIN, 0};
        }
        auto wait = deadline - now;
        if (child.pidfd() >= 0) {
            fds[count++] = pollfd{child.pidfd(), POLLIN, 0};
        } else {
            wait = std::min<Clock::duration>(wait, kPollSlice);
        }
        int ready = ::poll(fds, count, pollTimeout(wait));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno(errno, "poll");
        }
        if (pipeSlot >= 0 && fds[pipeSlot].revents != 0) {
            readOnce();
            if (result.outputExceeded) {
                break;
            }
        }
        if (child.tryReap()) {
            // The run ends with the child. What it wrote is in the pipe already; whatever it
            // left running in its group is killed first so that it cannot keep the pipe busy.
            child.stop();
            if (readEnd.valid()) {
                ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
                while (!result.outputExceeded && readEnd.valid() && readOnce()) {
                }
            }
            break;
        }
    }

    if (result.timedOut || result.outputExceeded) {
        child.stop();
        if (output.size() > maxOutputBytes) {
            output.resize(maxOutputBytes);
        }
    }
    result.exitStatus = child.status();
    return result;
}

} // namespace velvo::platform
