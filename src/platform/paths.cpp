/*
 * Works out folder paths from environment variables, the user database and the location of the
 * executable. Where a variable is consulted it wins if it holds an absolute path; otherwise a
 * default below homeDirectory() is used, which itself falls back from HOME to the password entry
 * and then to /.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velvo::platform {
namespace fs = std::filesystem;

namespace {

// The base-directory rules ignore a variable that is unset, empty or relative.
std::optional<fs::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') {
        return std::nullopt;
    }
    return fs::path(value);
}

fs::path xdgDirectory(const char* variable, const char* fallbackBelowHome) {
    if (auto value = absoluteVariable(variable)) {
        return *value;
    }
    return homeDirectory() / fallbackBelowHome;
}

} // namespace

fs::path homeDirectory() {
    if (auto home = absoluteVariable("HOME")) {
        return *home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, so 16384 bytes are used then. The strings of
    // entry point into this buffer, so it has to outlive the use of pw_dir.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        return fs::path(found->pw_dir);
    }
    return fs::path("/");
}

fs::path applicationSupportDirectory() {
    return xdgDirectory("XDG_DATA_HOME", ".local/share");
}

fs::path configDirectory() {
    return xdgDirectory("XDG_CONFIG_HOME", ".config") / "Velvo";
}

fs::path logsDirectory() {
    return xdgDirectory("XDG_STATE_HOME", ".local/state") / "Velvo";
}

fs::path executableDirectory() {
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    // If the link cannot be read, the working folder stands in.
    if (error || executable.empty()) {
        return fs::current_path(error);
    }
    return executable.parent_path();
}

fs::path resourcesDirectory() {
    // From /opt/app/bin/velvo this gives /opt/app/share/velvo.
    return executableDirectory().parent_path() / "share" / "velvo";
}

fs::path runtimeDirectory() {
    if (auto runtime = absoluteVariable("XDG_RUNTIME_DIR")) {
        return *runtime;
    }
    return xdgDirectory("XDG_CACHE_HOME", ".cache") / "Velvo" / "run";
}

} // namespace velvo::platform
