// The application object's pet-directory validation, budgets and catalogue rules: each is the
// free function of the same name.
#include "app/app_delegate.h"

#include "library/animation_budget.h"
#include "library/animation_ids.h"
#include "library/degraded_pet_name.h"
#include "library/image_pixel_count.h"
#include "library/pet_directory_validation.h"
#include "library/pet_names.h"
#include "library/relative_path.h"
#include "library/safe_action_id.h"
#include "library/unsupported_schema_warning.h"

namespace velvo {

// Adoption of a staged pet calls this in strict mode through petAdoptionServices.
PetManifest AppDelegate::validatePetDirectory(const std::filesystem::path& directory,
                                              PetDirectoryValidationMode mode) {
    // The velvo:: qualifier is needed here and in the methods below: inside the class the bare
    // name finds the member itself, which would call itself without end.
    return velvo::validatePetDirectory(directory, mode);
}

bool AppDelegate::isSafeActionID(std::string_view actionID) {
    return velvo::isSafeActionID(actionID);
}

// With `decodeImage` false only the header is read, so an image with a sound header and a damaged
// body passes; true also demands a full decode. `relativePath` only names the image in the error.
std::int64_t AppDelegate::validatedImagePixelCount(const std::filesystem::path& file,
                                                   const std::string& relativePath,
                                                   bool decodeImage) {
    return velvo::validatedImagePixelCount(file, relativePath, decodeImage);
}

// The staged images must already lie in `stagedFrames` when this is called, because their headers
// are read from there. A normal return means the table is within budget.
void AppDelegate::validateUpdatedAnimationBudget(const nlohmann::json& animations,
                                                 const PetRecord& pet,
                                                 std::string_view stagedRelativeDirectory,
                                                 const std::filesystem::path& stagedFrames) {
    velvo::validateUpdatedAnimationBudget(animations, pet, stagedRelativeDirectory, stagedFrames);
}

// The animation budget check takes an empty result as a path outside the pet and refuses it.
std::optional<std::string> AppDelegate::relativePath(const std::filesystem::path& file,
                                                     const std::filesystem::path& directory) {
    return velvo::relativePath(file, directory);
}

std::optional<std::string>
AppDelegate::unsupportedSchemaWarning(const PetManifest& manifest,
                                      const std::filesystem::path& directory) {
    return velvo::unsupportedSchemaWarning(manifest, directory);
}

std::string AppDelegate::usablePetName(const std::optional<std::string>& name,
                                       std::string_view fallback) {
    return velvo::usablePetName(name, fallback);
}

std::optional<std::string>
AppDelegate::normalizedCharacterID(const std::optional<std::string>& characterID) {
    return velvo::normalizedCharacterID(characterID);
}

// Empty when no manifest decodes and pet.png is not a plain file.
std::optional<std::string> AppDelegate::degradedPetName(const std::filesystem::path& directory) {
    return velvo::degradedPetName(directory);
}

// A manifest that cannot be read gives an empty list, not an exception.
std::vector<std::string> AppDelegate::animationIDs(const PetRecord& pet) {
    return velvo::animationIDs(pet);
}

} // namespace velvo
