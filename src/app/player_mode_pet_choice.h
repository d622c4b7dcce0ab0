// Which pet player mode shows at launch.
#pragma once

#include "library/pet_record.h"

#include <optional>
#include <string>
#include <vector>

namespace velvo {

// The saved current pet when the library still has it and it can be activated, else the first
// activatable pet in the library's order; none when no pet can be activated.
std::optional<PetRecord> choosePlayerModePet(const std::vector<PetRecord>& pets,
                                             const std::optional<std::string>& savedPetID);

} // namespace velvo
