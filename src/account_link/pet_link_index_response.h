#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace velvo {

// The file index of one pet, as the index endpoint sends it.
struct PetLinkIndexResponse {
    struct Entry {
        std::string path;
        std::int64_t size = 0;
        std::string sha256;

        static Entry decode(const nlohmann::json& value);
        bool operator==(const Entry&) const = default;
    };

    std::string petId;
    std::optional<std::string> name;
    std::optional<std::string> characterId;
    std::string contentHash;
    std::vector<Entry> files;

    static PetLinkIndexResponse decode(const nlohmann::json& value);
    bool operator==(const PetLinkIndexResponse&) const = default;
};

} // namespace velvo
