/*
 * Finds a module in a folder located from the running executable, loads it and looks up one
 * symbol; a failure comes back as text in error with entry left null.
 */
#include "platform/program_module.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace velvo::platform {

ProgramModule openProgramModule(const std::string& fileName, const char* entrySymbol) {
    ProgramModule module;
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.is_relative()) {
        // Never a path relative to the working folder: code would be loaded from wherever that is.
        module.error = "the program's own path is unknown";
        return module;
    }
    const std::filesystem::path path =
        executable.parent_path() / VELVO_PROGRAM_MODULE_DIRECTORY / fileName;
    // RTLD_NOW resolves the module's functions here, so a missing one fails the open instead of a
    // later call; RTLD_LOCAL keeps its symbols from libraries loaded afterwards.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        module.error = reason ? reason : "unknown error";
    } else if (void* entry = ::dlsym(handle, entrySymbol)) {
        module.entry = entry;
    } else {
        module.error = "no entry point in " + path.string();
    }
    return module;
}

} // namespace velvo::platform
