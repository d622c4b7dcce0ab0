/*
 * Runs real shell commands to pin down how a child process is started, limited and cleaned up. The
 * first group of tests calls the general runner, which reports an exit status, the merged output
 * and flags for a passed deadline or output cap. The second group calls the archive wrapper, which
 * fixes the locale and turns bad endings into import errors. Tests that stop a tool have its
 * script write a process id to a scratch file first, and afterwards look through /proc until that
 * process and its group are gone.
 */
#include "library/pet_pack_import_error.h"
#include "library/petpack_archive_command.h"
#include "platform/child_process.h"
#include "support/scratch_directory.h"
#include "support/test_files.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace velvo {
namespace {

using namespace std::chrono_literals;
using platform::runProcess;
using testing::ScratchDirectory;

const std::string kShell = "/bin/sh";

using testing::readBytes;

// The state letter and process group of a process, from /proc; absent once it is gone.
std::optional<std::pair<char, pid_t>> processState(const std::filesystem::path& statFile) {
    // The command name stands in parentheses and may itself hold spaces or parentheses, so parsing
    // starts after the last one. From "42 (a) b) S 1 42" this reads state S, parent 1 and group
    // 42.
    std::string stat = readBytes(statFile);
    auto close = stat.rfind(')');
    // Text without a parenthesis gives no state, which lets the caller pass each entry of /proc
    // without first sorting out which ones are processes.
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0, group = 0;
    fields >> state >> parent >> group;
    return std::make_pair(state, group);
}

// No living process (a zombie waiting for its reaper counts as gone) has this id or belongs to
// the process group it led. A killed process needs a moment to finish dying, so this waits a
// little for the kernel.
bool goneWithItsGroup(pid_t pid) {
    // 500 rounds with a 10 ms pause give the kernel at least five seconds before the answer is no.
    for (int attempt = 0; attempt < 500; ++attempt) {
        bool alive = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            auto state = processState(entry.path() / "stat");
            if (!state || state->first == 'Z' || state->first == 'X') {
                continue;
            }
            // The folder name in /proc is the process id as text. The group comparison also finds
            // children that live on after their leader has died.
            if (entry.path().filename() == std::to_string(pid) || state->second == pid) {
                alive = true;
            }
        }
        if (!alive) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

void expectGone(pid_t pid) {
    EXPECT_TRUE(goneWithItsGroup(pid)) << "process " << pid;
}

// std::stol stops at the newline that echo adds, and throws when the file is empty, so a script
// must have written its id before it is stopped.
pid_t pidWrittenTo(const std::filesystem::path& file) {
    std::string text = readBytes(file);
    return static_cast<pid_t>(std::stol(text));
}

// Gives the kind of import error a command ends in. A run that returns normally is recorded as a
// failure here, and the empty result then differs from the expected kind too; exceptions of other
// types pass through to the test.
std::optional<PetPackImportError::Case> commandError(const std::vector<std::string>& script,
                                                     std::chrono::milliseconds timeout,
                                                     std::int64_t cap) {
    try {
        runArchiveCommand(kShell, script, timeout, cap);
    } catch (const PetPackImportError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "the command did not fail";
    return std::nullopt;
}

TEST(ChildProcess, PassesTheExitStatusAndCollectsBothStreamsInOrder) {
    auto result =
        runProcess(kShell, {"-c", "echo out; echo err >&2; echo more; exit 3"}, {}, 10s, 4096);
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.outputExceeded);
    EXPECT_EQ(result.output, "out\nerr\nmore\n");
}

TEST(ChildProcess, ReportsASignalAsAnExitStatusAbove128) {
    // The shell kills itself with signal 9, so the expected status is 128 + 9 = 137.
    auto result = runProcess(kShell, {"-c", "kill -9 $$"}, {}, 10s, 4096);
    EXPECT_EQ(result.exitStatus, 128 + SIGKILL);
}

TEST(ChildProcess, RunsNoShellSoArgumentsStayLiteral) {
    ScratchDirectory scratch;
    // A shell would create the file x and replace $(id) with its output; echo must instead print
    // both as they stand.
    std::string argument = "a; touch " + (scratch / "x").string() + " $(id)";
    auto result = runProcess("/bin/echo", {argument}, {}, 10s, 4096);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, argument + "\n");
    EXPECT_FALSE(std::filesystem::exists(scratch / "x"));
}

TEST(ChildProcess, OverridesAndKeepsEnvironmentVariables) {
    ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
    ::setenv("VELVO_CHILD_MARK", "kept", 1);
    // Three sources meet in one line of output: a variable the call overrides, one inherited from
    // this process, and one that exists only in the call.
    auto result =
        runProcess(kShell, {"-c", "printf '%s|%s|%s' \"$LC_ALL\" \"$VELVO_CHILD_MARK\" \"$NEW\""},
                   {{"LC_ALL", "C"}, {"NEW", "added"}}, 10s, 4096);
    ::unsetenv("LC_ALL");
    ::unsetenv("VELVO_CHILD_MARK");
    EXPECT_EQ(result.output, "C|kept|added");
}

TEST(ChildProcess, GivesTheChildAnEmptyStandardInput) {
    // Without arguments cat copies its standard input until it ends, so an inherited terminal
    // would keep it waiting until the deadline.
    auto result = runProcess("/bin/cat", {}, {}, 10s, 4096);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "");
}

TEST(ChildProcess, HandsDownOnlyTheDescriptorsItIsGiven) {
    ScratchDirectory scratch;
    std::ofstream(scratch / "given") << "handed down";
    // This descriptor is close-on-exec, so it reaches the child only because the options name it.
    // The script reads it as descriptor 3, whatever number it has here.
    int given = ::open((scratch / "given").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(given, 0);
    // A descriptor this process forgot to mark close-on-exec must not reach the child.
    int stray = ::open((scratch / "given").c_str(), O_RDONLY);
    // The copy made by dup2 is not close-on-exec, and the fixed number 57 gives the script a known
    // name to look for.
    ASSERT_GE(::dup2(stray, 57), 0);

    platform::ProcessOptions options;
    options.inheritedDescriptors = {given};
    auto result = runProcess(
        kShell,
        {"-c", "cat /dev/fd/3; test -e /proc/self/fd/57 && echo ' leaked' || echo ' closed'"}, {},
        10s, 4096, options);
    EXPECT_EQ(result.output, "handed down closed\n");
    ::close(given);
    ::close(stray);
    ::close(57);
}

TEST(ChildProcess, ThrowsWhenTheExecutableCannotBeStarted) {
    // A failed start is an exception, not an exit status as a shell would report it.
    EXPECT_THROW(runProcess("/nonexistent/tool", {}, {}, 10s, 4096), std::system_error);
}

TEST(ChildProcess, KeepsOutputThatFillsTheCapExactly) {
    // Reaching the cap is allowed, and only a byte beyond it counts as too much: 4096 bytes
    // against a cap of 4096 leave the flag unset.
    auto result = runProcess(kShell, {"-c", "head -c 4096 /dev/zero | tr '\\0' a"}, {}, 10s, 4096);
    EXPECT_FALSE(result.outputExceeded);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, std::string(4096, 'a'));
}

TEST(ChildProcess, StopsAToolWhoseOutputPassesTheCap) {
    ScratchDirectory scratch;
    auto pidFile = scratch / "pid";
    // The argument after the script becomes $0, which is how the script learns where to write its
    // id. The loop never ends by itself, and the kept output is cut to exactly the cap.
    auto result = runProcess(
        kShell, {"-c", "echo $$ > \"$0\"; while :; do echo xxxxxxxxxxxxxxxx; done", pidFile}, {},
        60s, 4096);
    EXPECT_TRUE(result.outputExceeded);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.output.size(), 4096u);
    expectGone(pidWrittenTo(pidFile));
}

TEST(ChildProcess, StopsAToolAtItsDeadlineKillingItWhenItIgnoresTermination) {
    // In the first script exec puts sleep in the shell's place under the same id, so SIGTERM ends
    // it with 128 + 15 = 143. In the second the ignored signal is also ignored by the sleeps it
    // starts, so it takes SIGKILL, giving 137.
    struct Case {
        const char* name;
        const char* script;
        int exitStatus;
    } cases[] = {
        {"honours termination", "echo $$ > \"$0\"; exec sleep 30", 128 + SIGTERM},
        {"ignores termination", "trap '' TERM; echo $$ > \"$0\"; while :; do sleep 0.05; done",
         128 + SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        auto pidFile = scratch / "pid";
        // The deadline is what is tested, so it cannot be an event; it only has to leave the
        // shell, however late a loaded machine runs it, time to set its trap and write its pid.
        auto result = runProcess(kShell, {"-c", c.script, pidFile}, {}, 3s, 4096);
        EXPECT_TRUE(result.timedOut);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        expectGone(pidWrittenTo(pidFile));
    }
}

TEST(ChildProcess, EndsTheRunWithTheToolAndTakesWhatItLeftRunning) {
    ScratchDirectory scratch;
    auto pidFile = scratch / "pid";
    // The background sleep holds the output pipe open after the tool itself has exited.
    auto result = runProcess(
        kShell, {"-c", "sleep 30 & echo $! > \"$0\"; echo done; exit 4", pidFile}, {}, 60s, 4096);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 4);
    EXPECT_EQ(result.output, "done\n");
    // The file holds the id of the background sleep, taken from $!, and not that of the shell.
    expectGone(pidWrittenTo(pidFile));
}

TEST(ArchiveCommand, ReturnsTheStatusAndTextOfATool) {
    auto result = runArchiveCommand(kShell, {"-c", "printf '宠物'; exit 2"}, 10s, 4096);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.output, "宠物");
}

TEST(ArchiveCommand, RunsToolsInTheCLocale) {
    ::setenv("LC_ALL", "zh_CN.UTF-8", 1);
    auto result = runArchiveCommand(kShell, {"-c", "printf %s \"$LC_ALL\""}, 10s, 4096);
    ::unsetenv("LC_ALL");
    EXPECT_EQ(result.output, "C");
}

TEST(ArchiveCommand, MapsEveryWayARunCanGoWrongToItsError) {
    using C = PetPackImportError::Case;
    // These rows cover an endless tool, a tool that ends by itself one byte past the cap, and a
    // tool that succeeds but prints the byte 0xFF, which no UTF-8 text contains. All three count
    // as unsafe contents.
    EXPECT_EQ(commandError({"-c", "yes"}, 60s, 65536), C::unsafeContents);
    EXPECT_EQ(commandError({"-c", "head -c 4097 /dev/zero"}, 60s, 4096), C::unsafeContents);
    EXPECT_EQ(commandError({"-c", "printf 'ok \\377'"}, 60s, 4096), C::unsafeContents);
    EXPECT_EQ(commandError({"-c", "trap '' TERM; while :; do sleep 0.05; done"}, 200ms, 4096),
              C::extractionTimedOut);
    // The plain runner throws std::system_error for a missing executable; the wrapper must turn it
    // into an import error, since another type would escape this catch and fail the test.
    try {
        runArchiveCommand("/nonexistent/zipinfo", {}, 10s, 4096);
        ADD_FAILURE() << "a missing tool ran";
    } catch (const PetPackImportError& error) {
        EXPECT_EQ(error.kind(), C::extractionFailed);
        EXPECT_EQ(error.errorDescription(), "宠物包无法解压，文件可能不完整或已经损坏。");
    }
}

} // namespace
} // namespace velvo
