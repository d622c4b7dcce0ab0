/*
 * Converts one linked pet between its struct and its JSON object, under the same five keys in both
 * directions. A key changed on one side must be changed on the other, or stored links no longer
 * read back.
 */
#include "account_link/pet_link_state.h"

#include "account_link/pet_link_json.h"

namespace velvo {

PetLinkState PetLinkState::decode(const nlohmann::json& value) {
    using namespace petlinkjson;
    const auto& object = requireObject(value, "link");
    return {.petId = requiredString(object, "petId"),
            .serverBase = requiredString(object, "serverBase"),
            .localDirId = requiredString(object, "localDirId"),
            .contentHash = requiredString(object, "contentHash"),
            .files = requiredStringMap(object, "files")};
}

nlohmann::ordered_json PetLinkState::encodedObject() const {
    nlohmann::ordered_json object;
    object["petId"] = petId;
    object["serverBase"] = serverBase;
    object["localDirId"] = localDirId;
    object["contentHash"] = contentHash;
    // Made an object at once, so that a pet without files is written as {} and not as null.
    auto& fileObject = object["files"] = nlohmann::ordered_json::object();
    for (const auto& [path, sha256] : files) {
        fileObject[path] = sha256;
    }
    return object;
}

} // namespace velvo
