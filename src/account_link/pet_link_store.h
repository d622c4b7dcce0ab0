#pragma once

#include "account_link/pet_link_state.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace velvo {

// The whole content of "pet-links-v1.json": the paired service base and the linked pets.
struct PetLinkStore {
    std::int64_t version = 1;
    std::optional<std::string> pairedServerBase;
    std::vector<PetLinkState> links;

    static PetLinkStore decode(const nlohmann::json& value);
    // Compact JSON: "version", "pairedServerBase" (only when present), "links".
    std::string encoded() const;

    bool operator==(const PetLinkStore&) const = default;
};

} // namespace velvo
