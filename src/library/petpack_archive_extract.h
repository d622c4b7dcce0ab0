#pragma once

#include <filesystem>
#include <optional>

namespace velvo {

// Unpacks the archive into `destination`, an existing folder the caller made (and removes
// again on failure: a refused or stopped extraction can leave it partly filled). Runs the
// pet-pack extractor (`velvo-petpack-extract -x -k <archive> <destination>`) for at most 120 s
// with 1 MiB of output. Throws PetPackImportError: extractionFailed when the extractor refuses
// the archive or cannot run, extractionTimedOut, unsafeContents. Call preflightPetPack first;
// the extractor holds the archive to the same limits again on its own. Never call it on the
// main thread.
void extractPetPack(const std::filesystem::path& archive, const std::filesystem::path& destination);

// The extractor: `velvo-petpack-extract` beside the running executable, unless a path was set.
std::filesystem::path petPackExtractorPath();
// Points the library at another extractor (tests run from their own folder); absent restores
// the default.
void setPetPackExtractorPath(std::optional<std::filesystem::path> path);

} // namespace velvo
