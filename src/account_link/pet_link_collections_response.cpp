/*
 * Builds the collections reply from parsed JSON, top down: the reply decodes its collections, and
 * each of those decodes its items. Nothing is caught here, so an exception from a single item
 * abandons the whole reply. Array order is kept at both levels.
 */
#include "account_link/pet_link_collections_response.h"

#include "account_link/pet_link_json.h"

namespace velvo {

PetLinkCollectionSummary::Item PetLinkCollectionSummary::Item::decode(const nlohmann::json& value) {
    using namespace petlinkjson;
    const auto& object = requireObject(value, "item");
    // The position is only carried along; nothing here sorts by it or checks it for duplicates.
    return {.id = requiredString(object, "id"),
            .name = optionalString(object, "name"),
            .position = requiredInteger(object, "position")};
}

PetLinkCollectionSummary PetLinkCollectionSummary::decode(const nlohmann::json& value) {
    using namespace petlinkjson;
    const auto& object = requireObject(value, "collection");
    PetLinkCollectionSummary collection;
    collection.id = requiredString(object, "id");
    collection.title = requiredString(object, "title");
    // This field and the next stay optional in the result, so readers must handle their absence.
    collection.description = optionalString(object, "description");
    collection.updatedAt = optionalDouble(object, "updatedAt");
    for (const auto& item : requiredArray(object, "items")) {
        collection.items.push_back(Item::decode(item));
    }
    return collection;
}

PetLinkCollectionsResponse PetLinkCollectionsResponse::decode(const nlohmann::json& value) {
    // The top level has to be an object holding the list, not a bare array.
    const auto& object = petlinkjson::requireObject(value, "collections reply");
    PetLinkCollectionsResponse reply;
    for (const auto& collection : petlinkjson::requiredArray(object, "collections")) {
        reply.collections.push_back(PetLinkCollectionSummary::decode(collection));
    }
    return reply;
}

} // namespace velvo
