// The collections reply as the library window takes it: decoded, held to its limits, and
// without the collections that hold no pet.
#pragma once

#include "account_link/pet_link_collections_response.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace velvo {

inline constexpr std::size_t petLinkMaximumCollections = 500;
inline constexpr std::size_t petLinkMaximumCollectionItems = 500;

// Decodes a 200 reply's body. Throws PetLinkError::malformedResponse for a body that is not a
// collections reply, for more than 500 collections, and for any collection (empty ones too)
// of more than 500 items; otherwise returns the non-empty collections in the service's order.
std::vector<PetLinkCollectionSummary> acceptedPetLinkCollections(std::string_view body);

} // namespace velvo
