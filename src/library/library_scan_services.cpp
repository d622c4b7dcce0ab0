#include "library/degraded_pet_name.h"
#include "library/library_scan.h"
#include "library/pet_directory_validation.h"
#include "library/pets_directory.h"
#include "library/unsupported_schema_warning.h"
#include "pet/pet_asset_file.h"

namespace velvo {

PetLibraryScanServices
PetLibraryScanServices::standard(const std::optional<std::filesystem::path>& petsDirectory) {
    PetLibraryScanServices services;
    services.petsDirectory = petsDirectory;
    services.indexFile = petLibraryIndexURL(petsDirectory);
    services.validate = [](const std::filesystem::path& directory) {
        return validatePetDirectory(directory, PetDirectoryValidationMode::quick);
    };
    services.unsupportedSchemaWarning = &velvo::unsupportedSchemaWarning;
    services.degradedPetName = &velvo::degradedPetName;
    // The rule by which the pet window shows a degraded pet's picture: a pet it would show
    // empty cannot be made current, and no picture is decoded before its size is known.
    services.canLoadPreview = [](const std::filesystem::path& directory) {
        return !loadPetAssetImage(directory, "pet.png").isNull();
    };
    return services;
}

} // namespace velvo
