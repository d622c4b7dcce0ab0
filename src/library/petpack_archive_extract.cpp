/*
 * Runs the extractor tool on an archive and accepts only exit status 0. The tool's path is
 * process-wide state behind a mutex, looked up anew for each extraction, so an override set later
 * takes effect with the next run.
 */
#include "library/petpack_archive_extract.h"

#include "library/pet_pack_import_error.h"
#include "library/petpack_archive_command.h"
#include "platform/paths.h"

#include <mutex>

namespace velvo {

namespace {

using namespace std::chrono_literals;

constexpr auto kExtractionTimeout = 120s;
constexpr std::int64_t kExtractionOutputCap = 1'048'576;
constexpr const char* kExtractorName = "velvo-petpack-extract";

std::mutex extractorLock;
std::optional<std::filesystem::path> extractorOverride;

} // namespace

std::filesystem::path petPackExtractorPath() {
    {
        // The return value is copied while the lock is held, so another thread cannot replace the
        // path halfway through.
        std::lock_guard lock(extractorLock);
        if (extractorOverride) {
            return *extractorOverride;
        }
    }
    return platform::executableDirectory() / kExtractorName;
}

void setPetPackExtractorPath(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(extractorLock);
    extractorOverride = std::move(path);
}

void extractPetPack(const std::filesystem::path& archive,
                    const std::filesystem::path& destination) {
    // Absolute paths, so that no argument of the extractor can ever read as an option.
    ArchiveCommandResult run =
        runArchiveCommand(petPackExtractorPath().string(),
                          {"-x", "-k", std::filesystem::absolute(archive).string(),
                           std::filesystem::absolute(destination).string()},
                          kExtractionTimeout, kExtractionOutputCap);
    // The tool's output is dropped; only its status decides.
    if (run.exitStatus != 0) {
        throw PetPackImportError::extractionFailed();
    }
}

} // namespace velvo
