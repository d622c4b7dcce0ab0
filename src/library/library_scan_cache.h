#pragma once

#include "library/library_scan_stamp.h"
#include "library/pet_record.h"

#include <map>
#include <optional>
#include <string>

namespace velvo {

// The verdict on one pet directory at a stamp: a record, or none for a directory that is not a
// pet (remembered and reused like a record while the stamp stays equal).
struct PetLibraryCacheEntry {
    PetLibraryStamp stamp;
    std::optional<PetRecord> pet;

    bool operator==(const PetLibraryCacheEntry&) const = default;
};

// One entry per pet directory the latest scan saw, by pet id.
struct PetLibraryCache {
    std::map<std::string, PetLibraryCacheEntry> entriesByID;

    bool operator==(const PetLibraryCache&) const = default;
};

} // namespace velvo
