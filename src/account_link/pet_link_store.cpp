/*
 * Converts the whole link store to and from JSON, leaving each link to PetLinkState. Decoding
 * takes any integer as the version; PetLinkStateStore is what turns away versions other than 1.
 */
#include "account_link/pet_link_store.h"

#include "account_link/pet_link_json.h"

namespace velvo {

PetLinkStore PetLinkStore::decode(const nlohmann::json& value) {
    using namespace petlinkjson;
    const auto& object = requireObject(value, "store");
    PetLinkStore store;
    store.version = requiredInteger(object, "version");
    store.pairedServerBase = optionalString(object, "pairedServerBase");
    for (const auto& link : requiredArray(object, "links")) {
        store.links.push_back(PetLinkState::decode(link));
    }
    return store;
}

std::string PetLinkStore::encoded() const {
    nlohmann::ordered_json object;
    object["version"] = version;
    if (pairedServerBase) {
        object["pairedServerBase"] = *pairedServerBase;
    }
    // An array from the start, so that a store without links is written as [], which decode()
    // requires to be present.
    auto& linkArray = object["links"] = nlohmann::ordered_json::array();
    for (const auto& link : links) {
        linkArray.push_back(link.encodedObject());
    }
    return object.dump();
}

} // namespace velvo
