/*
 * Reads the index reply into plain structs, the outer decode handing each element of the file list
 * to Entry::decode. One bad entry throws and abandons the whole index. Presence and JSON type are
 * all that is checked here: a size of -1 decodes, and validatePetLinkIndex is what refuses it.
 */
#include "account_link/pet_link_index_response.h"

#include "account_link/pet_link_json.h"

namespace velvo {

PetLinkIndexResponse::Entry PetLinkIndexResponse::Entry::decode(const nlohmann::json& value) {
    using namespace petlinkjson;
    const auto& object = requireObject(value, "entry");
    Entry entry;
    entry.path = requiredString(object, "path");
    entry.size = requiredInteger(object, "size");
    entry.sha256 = requiredString(object, "sha256");
    return entry;
}

PetLinkIndexResponse PetLinkIndexResponse::decode(const nlohmann::json& value) {
    using namespace petlinkjson;
    const auto& object = requireObject(value, "index");
    PetLinkIndexResponse index;
    index.petId = requiredString(object, "petId");
    index.name = optionalString(object, "name");
    index.characterId = optionalString(object, "characterId");
    index.contentHash = requiredString(object, "contentHash");
    for (const auto& entry : requiredArray(object, "files")) {
        index.files.push_back(Entry::decode(entry));
    }
    return index;
}

} // namespace velvo
