#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace velvo {

struct ArchiveCommandResult {
    std::int32_t exitStatus = 0;
    // Standard output and standard error together; well-formed UTF-8.
    std::string output;
};

// Runs one archive tool to its end with `LC_ALL=C` added to this process's environment, under a
// time limit and an output cap; blocks the calling thread (never call it on the main thread).
// `inheritedDescriptors` reach the tool as descriptors 3, 4, ...
// Throws PetPackImportError: extractionFailed when the tool cannot be started,
// extractionTimedOut when it runs past `timeout`, unsafeContents when its output grows past
// `maximumOutputBytes` or is not UTF-8. A tool that overruns is stopped (terminate, one second
// of grace, kill) before the error is thrown.
ArchiveCommandResult runArchiveCommand(const std::string& executable,
                                       const std::vector<std::string>& arguments,
                                       std::chrono::milliseconds timeout,
                                       std::int64_t maximumOutputBytes,
                                       const std::vector<int>& inheritedDescriptors = {});

} // namespace velvo
