#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace velvo {

// One theme collection of the account.
struct PetLinkCollectionSummary {
    // One pet of a collection, by the service's pet id.
    struct Item {
        std::string id;
        std::optional<std::string> name;
        std::int64_t position = 0;

        static Item decode(const nlohmann::json& value);
        bool operator==(const Item&) const = default;
    };

    std::string id;
    std::string title;
    std::optional<std::string> description;
    std::optional<double> updatedAt;
    std::vector<Item> items;

    static PetLinkCollectionSummary decode(const nlohmann::json& value);
    bool operator==(const PetLinkCollectionSummary&) const = default;
};

// The reply of the collections endpoint, in the service's order.
struct PetLinkCollectionsResponse {
    std::vector<PetLinkCollectionSummary> collections;

    static PetLinkCollectionsResponse decode(const nlohmann::json& value);
    bool operator==(const PetLinkCollectionsResponse&) const = default;
};

} // namespace velvo
