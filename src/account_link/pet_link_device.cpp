/*
 * Converts a device credential to and from its stored JSON text and builds the header value that
 * presents it to the service.
 */
#include "account_link/pet_link_device.h"

#include "account_link/pet_link_json.h"

namespace velvo {

PetLinkDevice PetLinkDevice::decode(const nlohmann::json& value) {
    const auto& object = petlinkjson::requireObject(value, "device");
    return {.id = petlinkjson::requiredString(object, "id"),
            .secret = petlinkjson::requiredString(object, "secret"),
            .serverBase = petlinkjson::optionalString(object, "serverBase")};
}

// dump throws on text that is not UTF-8, so callers must be ready for an exception. An absent
// serverBase is left out, not written as null.
std::string PetLinkDevice::encoded() const {
    nlohmann::ordered_json object;
    object["id"] = id;
    object["secret"] = secret;
    if (serverBase) {
        object["serverBase"] = *serverBase;
    }
    return object.dump();
}

std::string PetLinkDevice::bearerAuthorization() const {
    return "Bearer " + id + "." + secret;
}

void PrintTo(const PetLinkDevice& device, std::ostream* out) {
    *out << "PetLinkDevice{id=\"" << device.id << "\", secret=<" << device.secret.size()
         << " bytes>, serverBase=\"" << device.serverBase.value_or("") << "\"}";
}

} // namespace velvo
