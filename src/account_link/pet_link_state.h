#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace velvo {

// One account pet installed on this device, as kept in "pet-links-v1.json".
struct PetLinkState {
    std::string petId;
    std::string serverBase;
    std::string localDirId;
    std::string contentHash;
    // Relative file path to that file's SHA-256; written with the paths in byte order.
    std::map<std::string, std::string> files;

    static PetLinkState decode(const nlohmann::json& value);
    nlohmann::ordered_json encodedObject() const;
    std::string encoded() const { return encodedObject().dump(); }

    bool operator==(const PetLinkState&) const = default;
};

} // namespace velvo
