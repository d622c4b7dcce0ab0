#include "library/degraded_pet_name.h"
#include "library/library_scan.h"
#include "library/pet_directory_validation.h"
#include "library/pets_directory.h"
#include "library/unsupported_schema_warning.h"
#include "platform/files.h"
#include "platform/image_source.h"

namespace velvo {

PetLibraryScanServices
PetLibraryScanServices::standard(const std::optional<std::filesystem::path>& petsDirectory) {
    PetLibraryScanServices services;
    services.petsDirectory = petsDirectory;
    services.indexFile = petLibraryIndexURL(petsDirectory);
    services.validate = [](const std::filesystem::path& directory) {
        return validatePetDirectory(directory, false, false, false);
    };
    services.unsupportedSchemaWarning = &velvo::unsupportedSchemaWarning;
    services.degradedPetName = &velvo::degradedPetName;
    services.canLoadPreview = [](const std::filesystem::path& directory) {
        const std::filesystem::path picture = directory / "pet.png";
        return platform::isRegularFileNotSymlink(picture) &&
               !platform::decodeImage(picture).isNull();
    };
    return services;
}

} // namespace velvo
