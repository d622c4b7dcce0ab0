#pragma once

#include "library/pet_record.h"

#include <string>
#include <vector>

namespace velvo {

// A pet's action ids for the library window: the well-known ids present, in their fixed order,
// then the custom ones in plain order. Empty when the manifest cannot be read or decoded or has
// no animations.
std::vector<std::string> animationIDs(const PetRecord& pet);

} // namespace velvo
