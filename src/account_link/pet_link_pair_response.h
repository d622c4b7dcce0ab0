#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace velvo {

// One pet of the account, as the pairing reply lists it.
struct PetLinkPetSummary {
    std::string id;
    std::optional<std::string> name;
    std::optional<double> updatedAt;
    std::optional<std::int64_t> sizeBytes;

    static PetLinkPetSummary decode(const nlohmann::json& value);
    bool operator==(const PetLinkPetSummary&) const = default;
};

// The reply of the pairing endpoint.
struct PetLinkPairResponse {
    struct Device {
        std::string id;
        // A repeated pairing of a device that holds a credential may leave it out.
        std::optional<std::string> secret;
        bool operator==(const Device&) const = default;
    };

    Device device;
    std::vector<PetLinkPetSummary> pets;
    std::optional<std::string> targetPetId;

    static PetLinkPairResponse decode(const nlohmann::json& value);
    bool operator==(const PetLinkPairResponse&) const = default;
};

} // namespace velvo
