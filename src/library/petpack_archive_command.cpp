/*
 * Wraps the platform's process runner and turns its outcomes into import errors. A nonzero exit
 * status is not an error here: it goes back with the output for the caller to judge.
 */
#include "library/petpack_archive_command.h"

#include "library/pet_pack_import_error.h"
#include "platform/child_process.h"
#include "platform/utf8.h"

#include <algorithm>
#include <system_error>

namespace velvo {

ArchiveCommandResult runArchiveCommand(const std::string& executable,
                                       const std::vector<std::string>& arguments,
                                       std::chrono::milliseconds timeout,
                                       std::int64_t maximumOutputBytes,
                                       const std::vector<int>& inheritedDescriptors) {
    platform::ProcessResult run;
    try {
        platform::ProcessOptions options;
        options.inheritedDescriptors = inheritedDescriptors;
        // A negative cap would become a huge number as size_t, so it is raised to 0 first.
        run = platform::runProcess(
            executable, arguments, {{"LC_ALL", "C"}}, timeout,
            static_cast<std::size_t>(std::max<std::int64_t>(0, maximumOutputBytes)), options);
    } catch (const std::system_error&) {
        throw PetPackImportError::extractionFailed();
    }
    // The cap is tested before the time limit, so a run flagged for both reports unsafeContents.
    if (run.outputExceeded) {
        throw PetPackImportError::unsafeContents();
    }
    if (run.timedOut) {
        throw PetPackImportError::extractionTimedOut();
    }
    if (!platform::isValidUtf8(run.output)) {
        throw PetPackImportError::unsafeContents();
    }
    return ArchiveCommandResult{run.exitStatus, std::move(run.output)};
}

} // namespace velvo
