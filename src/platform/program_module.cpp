#include "platform/program_module.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace velvo::platform {

ProgramModule openProgramModule(const std::string& fileName, const char* entrySymbol) {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path path =
        executable.parent_path() / VELVO_PROGRAM_MODULE_DIRECTORY / fileName;
    ProgramModule module;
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
