#pragma once

#include "library/library_scan_stamp.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velvo {

// One listing of the pets directory: its pet directories in scan order with their stamps (two
// parallel lists), and the names of what interrupted replacements left behind (backups, notes).
struct PetLibrarySnapshot {
    std::vector<std::filesystem::path> directories;
    std::vector<PetLibraryStamp> stamps;
    std::vector<std::string> replacementLeftovers;
};

// Lists the pets directory one level deep, leaving out hidden entries and everything that is not
// itself a directory (a symbolic link to one included). Absent when there is no pets directory or
// it cannot be listed.
std::optional<PetLibrarySnapshot>
petLibrarySnapshot(const std::optional<std::filesystem::path>& petsDirectory);

// The stamp of one directory entry of `parent`, read with `parentDescriptor` (an open descriptor
// of it); absent when the entry's own attributes cannot be read or do not mark a directory.
std::optional<PetLibraryStamp> petLibraryStampAt(int parentDescriptor, const std::string& name);

} // namespace velvo
