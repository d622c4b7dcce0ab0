#pragma once

#include "library/pet_record.h"

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velvo {

// The budget re-check of an edited "animations" table before a custom action is committed:
// at most 4096 frame paths, every distinct image 1…1024 pixels per side and at most 200,000,000
// pixels with pet.png; paths inside the pet directory with no symbolic link on the way. Paths
// "<stagedRelativeDirectory>/<name>" are read from `stagedFrames`. No limit on the number of
// actions and no idle rule. Throws PetPackImportError; changes nothing.
void validateUpdatedAnimationBudget(const nlohmann::json& animations, const PetRecord& pet,
                                    std::string_view stagedRelativeDirectory,
                                    const std::filesystem::path& stagedFrames);

} // namespace velvo
