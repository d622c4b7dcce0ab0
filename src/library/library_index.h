#pragma once

#include "library/library_scan_cache.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velvo {

// The library index is a pure cache of the scan's verdicts: any file that is not exactly a
// version-1 index is ignored as a whole and replaced by the next scan that changes something.

// Larger files are not read (a library of thousands of pets stays far below).
inline constexpr std::size_t petLibraryIndexMaximumBytes = 64 * 1024 * 1024;

// Compact JSON: {"version":1,"entries":[...]} with the entries in plain order of their ids;
// numbers read back as exactly the same values.
std::string encodePetLibraryIndex(const PetLibraryCache& cache);

// The cache that `bytes` describe, the records' locations rebuilt inside `petsDirectory`; absent
// when a required member is missing, any member has the wrong type, or the version is not 1.
std::optional<PetLibraryCache> decodePetLibraryIndex(std::string_view bytes,
                                                     const std::filesystem::path& petsDirectory);

// Writes the index whole and atomically; every failure is swallowed.
void persistPetLibraryCache(const PetLibraryCache& cache,
                            const std::optional<std::filesystem::path>& indexFile);

// Reads the index back; absent without a pets directory or index location, or when the file is
// missing, unreadable, not a regular file, too large or not a usable index.
std::optional<PetLibraryCache>
restoredPetLibraryCache(const std::optional<std::filesystem::path>& petsDirectory,
                        const std::optional<std::filesystem::path>& indexFile);

} // namespace velvo
