// Parts of the program built as modules of their own and opened the first time they are
// needed, so that the libraries behind them (FFmpeg's codecs, libcurl's TLS and protocol
// stacks) are neither loaded nor resident before. They live in the program's own library
// folder beside its bin folder, as the build tree and the installed tree both lay it out
// (bin/velvo, tests/…, lib/velvo/).
#pragma once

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

} // namespace velvo::platform
