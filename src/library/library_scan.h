#pragma once

#include "library/library_scan_cache.h"
#include "library/library_scan_snapshot.h"
#include "library/pet_record.h"
#include "pet/pet_manifest.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velvo {

// What the library scan works with. Every operation is a function so that the application wires
// the real ones (the custom-action recovery lives in a library above this one) and tests count
// or replace them.
struct PetLibraryScanServices {
    std::optional<std::filesystem::path> petsDirectory;
    std::optional<std::filesystem::path> indexFile;
    // Quick validation of a pet directory; throws when it is not a usable pet.
    std::function<PetManifest(const std::filesystem::path&)> validate;
    // Finishes or rolls back interrupted custom-action journals; one text per failure. None: no
    // journals are looked at.
    std::function<std::vector<std::string>(const std::filesystem::path&)>
        recoverInterruptedCustomTransactions;
    // The warning built from a failure list, for a loadable (false) or degraded (true) pet.
    std::function<std::string(const std::vector<std::string>&, bool)> customTransactionWarning;
    // The warning of a manifest whose schema version is not supported, if any.
    std::function<std::optional<std::string>(const PetManifest&, const std::filesystem::path&)>
        unsupportedSchemaWarning;
    // The display name of a directory that failed validation, if one can be found.
    std::function<std::optional<std::string>(const std::filesystem::path&)> degradedPetName;
    // Whether the directory's picture loads (a degraded pet can then be shown).
    std::function<bool(const std::filesystem::path&)> canLoadPreview;
    // Empties the picture and action-preview caches after verdicts changed.
    std::function<void()> clearPreviewCaches;

    // The real validator, catalogue helpers and picture check for the given pets directory and its
    // index beside it; recovery, its warning and the preview caches are the caller's to add.
    static PetLibraryScanServices
    standard(const std::optional<std::filesystem::path>& petsDirectory);
};

// Steps after the listing: the caller holds the library cache lock. Reuses the verdicts of
// directories whose stamps did not move, recovers and validates the others, writes the index when
// the verdicts changed, and returns every pet sorted by name.
std::vector<PetRecord> scanPetLibrary(std::optional<PetLibrarySnapshot> snapshot,
                                      std::optional<PetLibraryCache>& cache,
                                      const PetLibraryScanServices& services);

// The whole scan: lists the pets directory without the lock, then scans under `cacheLock`.
// Never fails: trouble yields fewer pets or a warning on a pet.
std::vector<PetRecord> availablePets(std::mutex& cacheLock, std::optional<PetLibraryCache>& cache,
                                     const PetLibraryScanServices& services);

} // namespace velvo
