#pragma once

// What a running process has cost so far, read from /proc: for the whole-process benchmarks.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace velvo::bench {

// The wall time one run of `work` takes, in seconds.
inline double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// utime + stime of the process in seconds; negative when it cannot be read.
inline double processCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The command name is in parentheses and may hold spaces: count fields after the last ")".
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            utime = std::stoll(field);
        } else if (index == 15) {
            stime = std::stoll(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// One field of a /proc status file ("VmHWM", "Threads"...), as written there.
inline std::string statusFileField(const std::filesystem::path& file, const std::string& name) {
    std::ifstream status(file);
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            const auto value = line.find_first_not_of(" \t", name.size() + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
    }
    return "";
}

// One field of /proc/<pid>/status ("VmHWM", "Threads"...), as written there.
inline std::string processStatusField(pid_t pid, const std::string& name) {
    return statusFileField("/proc/" + std::to_string(pid) + "/status", name);
}

// A field of /proc/<pid>/status that holds a number (kB for the Vm fields); 0 when absent.
inline long long processStatusNumber(pid_t pid, const std::string& name) {
    const std::string value = processStatusField(pid, name);
    return value.empty() ? 0 : std::stoll(value);
}

// Context switches, voluntary and involuntary, of every thread the process has now. A thread
// that ended takes its count with it, so over a window in which threads end this reads low.
inline long long processContextSwitches(pid_t pid) {
    long long total = 0;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        for (const char* name : {"voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"}) {
            const std::string value = statusFileField(task.path() / "status", name);
            if (!value.empty()) {
                total += std::stoll(value);
            }
        }
    }
    return total;
}

} // namespace velvo::bench
