/*
 * Makes test movies by running the ffmpeg command and lends tests a temporary folder of their own.
 * Movie making goes from a lavfi graph to an argument list to a child process, whose exit status
 * becomes the result. The scratch folder changes TMPDIR for the whole process, so two of them must
 * be destroyed in reverse order of creation.
 */
#include "support/video_test_media.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace velvo::testing {

namespace fs = std::filesystem;

bool runFfmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"ffmpeg",    "-nostdin", "-hide_banner",
                                    "-loglevel", "error",    "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // These pointers refer into the strings of `all`, which must not change until the spawn is
    // done.
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is discarded; ffmpeg's errors still reach the test's standard error.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    // waitpid can be interrupted by a signal before the child ends, so it is called again.
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool makeLavfiVideo(const fs::path& output, const std::string& graph,
                    const std::vector<std::string>& encoding) {
    std::vector<std::string> arguments = {"-f", "lavfi", "-i", graph};
    arguments.insert(arguments.end(), encoding.begin(), encoding.end());
    arguments.push_back(output.string());
    return runFfmpeg(arguments);
}

std::vector<std::string> entryNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With an error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

ScratchFolder::ScratchFolder() : folder_("velvo-video-test-") {
    fs::create_directory(temporary());
    // An unset TMPDIR is remembered apart from an empty one, so the destructor can unset it again.
    if (const char* current = std::getenv("TMPDIR")) {
        hadTemporary_ = true;
        savedTemporary_ = current;
    }
    setenv("TMPDIR", temporary().c_str(), 1);
}

ScratchFolder::~ScratchFolder() {
    if (hadTemporary_) {
        setenv("TMPDIR", savedTemporary_.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

} // namespace velvo::testing
