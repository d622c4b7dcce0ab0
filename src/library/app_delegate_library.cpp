// The library's operations of the application object: where the pets live, the scan and its
// index, and adoption of staged pets.
#include "app/app_delegate.h"

#include "library/library_index.h"
#include "library/library_scan.h"
#include "library/pet_adoption.h"
#include "library/pets_directory.h"
#include "pet/pet_settings.h"
#include "platform/dispatch.h"

#include <QPointer>

namespace velvo {

std::optional<std::filesystem::path> AppDelegate::petsDirectoryURL() const {
    return velvo::petsDirectoryURL();
}

std::optional<std::filesystem::path> AppDelegate::petLibraryFileURL(std::string_view name) const {
    return velvo::petLibraryFileURL(petsDirectoryURL(), name);
}

std::optional<std::filesystem::path> AppDelegate::petLibraryIndexURL() const {
    return petLibraryFileURL(petLibraryIndexFileName);
}

std::optional<PetLibrarySnapshot> AppDelegate::petLibrarySnapshot() const {
    return velvo::petLibrarySnapshot(petsDirectoryURL());
}

PetLibraryScanServices AppDelegate::petLibraryScanServices() {
    PetLibraryScanServices services = PetLibraryScanServices::standard(petsDirectoryURL());
    // Custom actions sit above the library; the hub hands their recovery pass to the scan.
    services.recoverInterruptedCustomTransactions = [this](const std::filesystem::path& directory) {
        return recoverInterruptedCustomTransactions(directory);
    };
    services.customTransactionWarning = &AppDelegate::customTransactionWarning;
    // The preview caches belong to the main thread; a scan on the account queue empties them
    // there.
    QPointer<AppDelegate> weakSelf(this);
    services.clearPreviewCaches = [weakSelf] {
        auto clear = [weakSelf] {
            if (weakSelf) {
                weakSelf->petPreviewImageCache.clear();
            }
        };
        if (platform::isMainThread()) {
            clear();
        } else {
            platform::DispatchQueue::main().async(clear);
        }
    };
    return services;
}

std::vector<PetRecord> AppDelegate::availablePets(bool /*forceRefresh*/) {
    // Every call lists the directory afresh and revalidates exactly what moved.
    return velvo::availablePets(petLibraryCacheLock, petLibraryCache, petLibraryScanServices());
}

void AppDelegate::persistPetLibraryCache(const PetLibraryCache& cache) {
    velvo::persistPetLibraryCache(cache, petLibraryIndexURL());
}

std::optional<PetLibraryCache> AppDelegate::restoredPetLibraryCache() {
    return velvo::restoredPetLibraryCache(petsDirectoryURL(), petLibraryIndexURL());
}

PetRecord
AppDelegate::adoptStagedPetDirectory(const std::filesystem::path& stagedDirectory,
                                     const std::optional<std::string>& preferredTargetID) {
    return velvo::adoptStagedPetDirectory(stagedDirectory, preferredTargetID,
                                          petAdoptionServices());
}

PetAdoptionServices AppDelegate::petAdoptionServices() {
    PetAdoptionServices services;
    services.petsDirectory = petsDirectoryURL();
    services.validate = [](const std::filesystem::path& directory) {
        return AppDelegate::validatePetDirectory(directory, PetDirectoryValidationMode::strict);
    };
    services.availablePets = [this] { return availablePets(true); };
    // Adoption runs on the account queue; the current pet is read from its saved setting, which
    // activation writes and which is safe to read from any thread.
    services.activePetID = [] { return PetSettings::standard().activePetID(); };
    services.gate = &petMutationGate;
    services.libraryLock = &petLibraryCacheLock;
    return services;
}

} // namespace velvo
