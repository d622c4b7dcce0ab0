// The two rules by which adoption finds the installed pet that a staged pet replaces.
#pragma once

#include "library/pet_record.h"

#include <string_view>

namespace velvo {

// A usable library pet is a candidate unless its id is the staged directory's name.
bool isAdoptionCandidate(const PetRecord& pet, std::string_view stagedDirectoryName);

// A candidate matches by name when it has no character id (blank counts as none) and its name
// equals the staged pet's usable name, localized and case-insensitive.
bool matchesLegacyName(const PetRecord& candidate, std::string_view stagedUsableName);

} // namespace velvo
