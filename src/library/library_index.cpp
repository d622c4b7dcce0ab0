#include "library/library_index.h"

#include "library/persisted_library_records.h"
#include "platform/files.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

namespace velvo {

std::string encodePetLibraryIndex(const PetLibraryCache& cache) {
    PersistedPetLibraryIndex index;
    index.version = 1;
    index.entries.reserve(cache.entriesByID.size());
    for (const auto& [id, entry] : cache.entriesByID) {
        PersistedPetLibraryEntry persisted;
        persisted.stamp = entry.stamp;
        if (entry.pet) {
            persisted.name = entry.pet->name;
            persisted.characterID = entry.pet->characterID;
            persisted.libraryWarning = entry.pet->libraryWarning;
            persisted.isDegraded = entry.pet->isDegraded;
            persisted.canActivate = entry.pet->canActivate;
        }
        index.entries.push_back(std::move(persisted));
    }
    std::stable_sort(index.entries.begin(), index.entries.end(), indexOrderLess);
    // A directory name that is not UTF-8 is written with replacement characters: its restored
    // stamp then never matches and the directory is simply validated again.
    return encodePersistedPetLibraryIndex(index).dump(
        -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<PetLibraryCache> decodePetLibraryIndex(std::string_view bytes,
                                                     const std::filesystem::path& petsDirectory) {
    PersistedPetLibraryIndex index;
    try {
        index = parsePersistedPetLibraryIndex(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (index.version != 1) {
        return std::nullopt;
    }
    PetLibraryCache cache;
    for (PersistedPetLibraryEntry& entry : index.entries) {
        PetLibraryCacheEntry restored{.stamp = entry.stamp, .pet = std::nullopt};
        if (entry.name) {
            // Taken as stored: the scan reuses it only while the directory's stamp is unchanged.
            restored.pet = PetRecord{.id = entry.stamp.id,
                                     .baseURL = petsDirectory / entry.stamp.id,
                                     .name = std::move(*entry.name),
                                     .characterID = std::move(entry.characterID),
                                     .libraryWarning = std::move(entry.libraryWarning),
                                     .isDegraded = entry.isDegraded,
                                     .canActivate = entry.canActivate};
        }
        // A later entry of the same id replaces an earlier one.
        cache.entriesByID.insert_or_assign(entry.stamp.id, std::move(restored));
    }
    return cache;
}

void persistPetLibraryCache(const PetLibraryCache& cache,
                            const std::optional<std::filesystem::path>& indexFile) {
    if (!indexFile) {
        return;
    }
    try {
        platform::writeFileAtomically(*indexFile, encodePetLibraryIndex(cache));
    } catch (...) {
        // A pure cache: the next scan that changes something writes it again.
    }
}

std::optional<PetLibraryCache>
restoredPetLibraryCache(const std::optional<std::filesystem::path>& petsDirectory,
                        const std::optional<std::filesystem::path>& indexFile) {
    if (!petsDirectory || !indexFile) {
        return std::nullopt;
    }
    std::optional<std::string> bytes =
        platform::readRegularFile(*indexFile, petLibraryIndexMaximumBytes);
    if (!bytes) {
        return std::nullopt;
    }
    return decodePetLibraryIndex(*bytes, *petsDirectory);
}

} // namespace velvo
