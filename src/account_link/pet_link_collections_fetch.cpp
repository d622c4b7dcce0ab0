/*
 * Turns a collections reply into the list to show: it decodes, applies the limits and then drops
 * empty collections. Parse and decode failures leave as the same malformedResponse as a broken
 * limit.
 */
#include "account_link/pet_link_collections_fetch.h"

#include "account_link/pet_link_error.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace velvo {

std::vector<PetLinkCollectionSummary> acceptedPetLinkCollections(std::string_view body) {
    PetLinkCollectionsResponse reply;
    try {
        reply = PetLinkCollectionsResponse::decode(nlohmann::json::parse(body));
    } catch (const std::exception&) {
        // The decoder's own reason means nothing to the user.
        throw PetLinkError::malformedResponse("collections reply does not decode");
    }
    // Counted before empty collections are dropped: 501 collections are refused even if ten of
    // them are empty, while exactly 500 pass.
    if (reply.collections.size() > petLinkMaximumCollections) {
        throw PetLinkError::malformedResponse("too many collections");
    }
    if (std::any_of(reply.collections.begin(), reply.collections.end(),
                    [](const PetLinkCollectionSummary& collection) {
                        return collection.items.size() > petLinkMaximumCollectionItems;
                    })) {
        throw PetLinkError::malformedResponse("a collection holds too many items");
    }
    std::vector<PetLinkCollectionSummary> kept;
    // The loop variable is a mutable reference, so kept collections are moved out of the local
    // reply instead of copied.
    for (auto& collection : reply.collections) {
        if (!collection.items.empty()) {
            kept.push_back(std::move(collection));
        }
    }
    return kept;
}

} // namespace velvo
