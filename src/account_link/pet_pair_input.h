#pragma once

#include "account_link/pet_pair_intent.h"

#include <optional>
#include <string>
#include <string_view>

namespace velvo {

// The code in canonical form (eight upper-case symbols of the code alphabet, no separators), or
// nothing. Dashes and white space are dropped; any other symbol outside the alphabet rejects it.
std::optional<std::string> normalizedPetPairCode(std::string_view text);

// A typed or pasted code, or a link quillet://pair/<code>?pet=<pet id>; nothing when it is
// neither. A bad or missing pet parameter never rejects a link, it only drops the target.
std::optional<PetPairIntent> parsePetPairIntent(std::string_view text);

// The code as the pairing request sends it: two groups of four joined by "-".
std::string petPairCodeForRequest(std::string_view canonicalCode);

} // namespace velvo
