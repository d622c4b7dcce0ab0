/*
 * Turns a listing of the pets directory into the list of pets sorted by name, examining only
 * directories whose stamp differs from the cached one. A scan starts from the cache in memory or,
 * failing that, the saved index, and builds a fresh cache out of reused and new verdicts that then
 * replaces the old one. The index is written only when a verdict was made anew or the number of
 * entries changed. The cache is shared between scans, so everything that touches it runs under the
 * caller's lock.
 */
#include "library/library_scan.h"

#include "library/library_index.h"
#include "library/library_orderings.h"
#include "library/pet_adoption_backup.h"
#include "library/pet_names.h"
#include "library/pets_directory.h"

#include <algorithm>

namespace velvo {

namespace {

// Recovery runs before validation so that the validator sees the directory as recovery left it. A
// directory that validates gives a record that can be activated, even when recovery reported
// failures; one that does not validate gives a degraded record or none.
std::optional<PetRecord> examine(const std::filesystem::path& directory,
                                 const PetLibraryStamp& stamp,
                                 const PetLibraryScanServices& services) {
    std::vector<std::string> failures;
    if (services.recoverInterruptedCustomTransactions) {
        failures = services.recoverInterruptedCustomTransactions(directory);
    }
    auto warning = [&](bool degraded) -> std::optional<std::string> {
        if (failures.empty() || !services.customTransactionWarning) {
            return std::nullopt;
        }
        return services.customTransactionWarning(failures, degraded);
    };

    std::optional<PetManifest> manifest;
    try {
        manifest = services.validate(directory);
    } catch (...) {
        // Not shown: the directory is simply not a pet, or a degraded one.
    }
    if (manifest) {
        std::optional<std::string> recoveryWarning = warning(false);
        std::optional<std::string> schemaWarning;
        if (services.unsupportedSchemaWarning) {
            schemaWarning = services.unsupportedSchemaWarning(*manifest, directory);
        }
        // When both warnings exist they are joined with one space, recovery first; otherwise
        // whichever exists is used, and neither leaves the field absent.
        std::optional<std::string> libraryWarning;
        if (recoveryWarning && schemaWarning) {
            libraryWarning = *recoveryWarning + " " + *schemaWarning;
        } else if (recoveryWarning) {
            libraryWarning = std::move(recoveryWarning);
        } else {
            libraryWarning = std::move(schemaWarning);
        }
        return PetRecord{.id = stamp.id,
                         .baseURL = directory,
                         .name = usablePetName(manifest->name, unnamedPetFallbackName),
                         .characterID = normalizedCharacterID(manifest->characterID),
                         .libraryWarning = std::move(libraryWarning),
                         .isDegraded = false,
                         .canActivate = true};
    }

    // Failed validation alone means the directory is not a pet. It is kept as a degraded pet only
    // when recovery also reported failures and a name can be found for it.
    if (failures.empty() || !services.degradedPetName) {
        return std::nullopt;
    }
    std::optional<std::string> name = services.degradedPetName(directory);
    if (!name) {
        return std::nullopt;
    }
    const bool canActivate = services.canLoadPreview && services.canLoadPreview(directory);
    return PetRecord{.id = stamp.id,
                     .baseURL = directory,
                     .name = std::move(*name),
                     .characterID = std::nullopt,
                     .libraryWarning = warning(true),
                     .isDegraded = true,
                     .canActivate = canActivate};
}

} // namespace

std::vector<PetRecord> scanPetLibrary(std::optional<PetLibrarySnapshot> snapshot,
                                      std::optional<PetLibraryCache>& cache,
                                      const PetLibraryScanServices& services) {
    // An absent listing returns before the cache is touched, so earlier verdicts survive for the
    // next scan.
    if (!snapshot) {
        return {};
    }
    // Leftovers of a replacement that was cut short: put back or cleared before the pets are
    // looked at, and listed again when a pet came back.
    if (!snapshot->replacementLeftovers.empty() && services.petsDirectory &&
        recoverInterruptedReplacements(*services.petsDirectory, snapshot->replacementLeftovers)) {
        // If the second listing fails, the scan goes on with the first one.
        if (auto fresh = petLibrarySnapshot(services.petsDirectory)) {
            snapshot = std::move(fresh);
        }
    }

    if (!cache) {
        cache = restoredPetLibraryCache(services.petsDirectory, services.indexFile);
    }
    // An empty map with static lifetime lets oldEntries be a reference in both cases without
    // copying. When a cache exists the reference points into it, so the cache must not be replaced
    // until oldEntries has been used for the last time.
    static const std::map<std::string, PetLibraryCacheEntry> noEntries;
    const auto& oldEntries = cache ? cache->entriesByID : noEntries;

    PetLibraryCache fresh;
    bool revalidated = false;
    for (std::size_t index = 0; index < snapshot->stamps.size(); ++index) {
        const PetLibraryStamp& stamp = snapshot->stamps[index];
        auto old = oldEntries.find(stamp.id);
        if (old != oldEntries.end() && old->second.stamp == stamp) {
            fresh.entriesByID.insert_or_assign(stamp.id, old->second);
            continue;
        }
        // The stamp stored is the one read before examine. If recovery changes the directory's
        // time or its manifest, the next listing gives a different stamp and the directory is
        // examined again.
        fresh.entriesByID.insert_or_assign(
            stamp.id,
            PetLibraryCacheEntry{.stamp = stamp,
                                 .pet = examine(snapshot->directories[index], stamp, services)});
        revalidated = true;
    }

    // A removed directory sets no flag in the loop, so the count reveals it: a, b, c cached and a,
    // b listed gives 2 against 3. One removed and one added leaves the count equal, but the new
    // one sets revalidated. This must be computed before the cache is replaced on the next line.
    const bool countChanged = fresh.entriesByID.size() != oldEntries.size();
    cache = std::move(fresh);
    if (countChanged || revalidated) {
        persistPetLibraryCache(*cache, services.indexFile);
        if (services.clearPreviewCaches) {
            services.clearPreviewCaches();
        }
    }

    std::vector<PetRecord> pets;
    pets.reserve(cache->entriesByID.size());
    // The map yields entries by id, so after the stable sort pets with equal names stay in id
    // order.
    for (const auto& [id, entry] : cache->entriesByID) {
        if (entry.pet) {
            pets.push_back(*entry.pet);
        }
    }
    stableSortInPetListOrder(pets);
    return pets;
}

std::vector<PetRecord> availablePets(std::mutex& cacheLock, std::optional<PetLibraryCache>& cache,
                                     const PetLibraryScanServices& services) {
    std::optional<PetLibrarySnapshot> snapshot = petLibrarySnapshot(services.petsDirectory);
    if (!snapshot) {
        return {};
    }
    // The listing's disk reads are finished by now, so they do not hold up others waiting for the
    // lock.
    std::lock_guard lock(cacheLock);
    return scanPetLibrary(std::move(snapshot), cache, services);
}

} // namespace velvo
