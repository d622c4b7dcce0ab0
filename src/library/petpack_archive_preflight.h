#pragma once

#include "library/petpack_archive_command.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velvo {

// The check of a .petpack archive before a single byte of it is unpacked: a regular file of at
// most 512 MiB whose listing (by /usr/bin/zipinfo) announces 1 to 10,000 entries and at most
// 512 MiB uncompressed, names only safe relative paths and holds only regular files and
// folders. Returns normally when the archive may be extracted; throws PetPackImportError
// otherwise. Blocks for up to three tool runs; never call it on the main thread.
void preflightPetPack(const std::filesystem::path& archive);

// One run of the zip listing tool on the archive under check, with one option ("-t", "-1" or
// "-l") and its output cap; errors of the runner pass through.
using PetPackListingRun =
    std::function<ArchiveCommandResult(const char* option, std::int64_t maximumOutputBytes)>;

// The entry names as the archive itself stores them, in archive order (a listing tool prints
// control characters in a caret form, so its names cannot show them). Throws
// PetPackImportError when they cannot be read.
using PetPackStoredNames = std::function<std::vector<std::string>()>;

// The output caps of the summary run and of each of the two listings.
inline constexpr std::int64_t kPetPackSummaryOutputCap = 65'536;
inline constexpr std::int64_t kPetPackListingOutputCap = 8'388'608;

// The part of the check that reads the tool's three runs, in order: the summary (entry count 1 to
// 10,000, at most 512 MiB uncompressed), the names (as many as announced, listed and stored
// alike, each a safe path; the first unsafe one is named), the long listing (as many entry
// lines, each a regular file or a folder). Each run is made only once the one before it passed.
void checkPetPackListings(const PetPackListingRun& list, const PetPackStoredNames& storedNames);

} // namespace velvo
