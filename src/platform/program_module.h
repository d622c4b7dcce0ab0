// Parts of the program built as modules of their own and opened the first time they are
// needed, so that the libraries behind them (FFmpeg's codecs, libcurl's TLS and protocol
// stacks, OpenSSL's libcrypto) are neither loaded nor resident before. They live in the
// program's own library folder beside its bin folder, as the build tree and the installed tree
// both lay it out (bin/velvo, tests/…, lib/velvo/).
#pragma once

#include "platform/log.h"

#include <mutex>
#include <string>

namespace velvo::platform {

struct ProgramModule {
    // The value of the entry symbol; none when the module could not be opened or lacks it.
    void* entry = nullptr;
    // Why not, when there is no entry.
    std::string error;
};

// Opens lib/velvo/`fileName` (never closed: its code may run until the program ends) and
// looks up `entrySymbol` in it. Each call opens anew; callers keep the result.
ProgramModule openProgramModule(const std::string& fileName, const char* entrySymbol);

template <typename Entry> struct LoadedProgramModule {
    const Entry* entry = nullptr;
    std::string error;
};

// The module whose entry symbol is a function `const Entry* ()`, opened by the first call for
// that Entry from any thread; later calls give the same result. A module that cannot be
// opened is logged once as "cannot load the `description`: <reason>".
template <typename Entry>
const LoadedProgramModule<Entry>&
loadProgramModuleOnce(const char* fileName, const char* entrySymbol, const char* description) {
    static LoadedProgramModule<Entry> module;
    static std::once_flag once;
    std::call_once(once, [&] {
        const ProgramModule opened = openProgramModule(fileName, entrySymbol);
        if (opened.entry) {
            module.entry = reinterpret_cast<const Entry* (*)()>(opened.entry)();
        } else {
            module.error = opened.error;
        }
        if (!module.entry) {
            systemLog(std::string("cannot load the ") + description + ": " + module.error);
        }
    });
    return module;
}

} // namespace velvo::platform
