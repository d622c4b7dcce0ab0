/*
 * Two stateless tests on installed pet records: one rules out the record named like the staged
 * directory, the other compares names where character ids are missing.
 */
#include "library/pet_match_rules.h"

#include "library/library_orderings.h"
#include "library/pet_names.h"

namespace velvo {

bool isAdoptionCandidate(const PetRecord& pet, std::string_view stagedDirectoryName) {
    return pet.id != stagedDirectoryName;
}

bool matchesLegacyName(const PetRecord& candidate, std::string_view stagedUsableName) {
    return !normalizedCharacterID(candidate.characterID) &&
           localizedCaseInsensitiveCompare(candidate.name, stagedUsableName) == 0;
}

} // namespace velvo
