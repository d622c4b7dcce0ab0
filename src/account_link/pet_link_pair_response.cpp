/*
 * Builds the result of a pairing from the service's JSON. The device object and the pet list must
 * be present, though the list may be empty, and one malformed pet fails the whole reply.
 * targetPetId is taken as sent, without checking that it appears among the pets.
 */
#include "account_link/pet_link_pair_response.h"

#include "account_link/pet_link_json.h"

namespace velvo {

PetLinkPetSummary PetLinkPetSummary::decode(const nlohmann::json& value) {
    using namespace petlinkjson;
    const auto& object = requireObject(value, "pet");
    // Braced initialisers run in order, so a bad id is reported before a bad name.
    return {.id = requiredString(object, "id"),
            .name = optionalString(object, "name"),
            .updatedAt = optionalDouble(object, "updatedAt"),
            .sizeBytes = optionalInteger(object, "sizeBytes")};
}

PetLinkPairResponse PetLinkPairResponse::decode(const nlohmann::json& value) {
    using namespace petlinkjson;
    const auto& object = requireObject(value, "pair reply");
    const auto& device = requiredObjectMember(object, "device");
    PetLinkPairResponse reply;
    reply.device = {.id = requiredString(device, "id"), .secret = optionalString(device, "secret")};
    for (const auto& pet : requiredArray(object, "pets")) {
        reply.pets.push_back(PetLinkPetSummary::decode(pet));
    }
    reply.targetPetId = optionalString(object, "targetPetId");
    return reply;
}

} // namespace velvo
