/*
 * Picks the pet to show by searching the list at most twice, first for the saved id and then for a
 * usable pet.
 */
#include "app/player_mode_pet_choice.h"

#include <algorithm>

namespace velvo {

std::optional<PetRecord> choosePlayerModePet(const std::vector<PetRecord>& pets,
                                             const std::optional<std::string>& savedPetID) {
    if (savedPetID) {
        const auto saved = std::find_if(pets.begin(), pets.end(), [&](const PetRecord& pet) {
            // Both conditions must hold: if the saved pet "b" cannot be activated, the search
            // below starts over from the front of the list.
            return pet.id == *savedPetID && pet.canActivate;
        });
        if (saved != pets.end()) {
            return *saved;
        }
    }
    const auto first = std::find_if(pets.begin(), pets.end(),
                                    [](const PetRecord& pet) { return pet.canActivate; });
    // Also reached for an empty list.
    if (first == pets.end()) {
        return std::nullopt;
    }
    return *first;
}

} // namespace velvo
