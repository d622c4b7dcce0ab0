#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace velvo {

// The device credential that pairing issues; sent as "Bearer <id>.<secret>".
struct PetLinkDevice {
    std::string id;
    std::string secret;

    static PetLinkDevice decode(const nlohmann::json& value);
    // Compact JSON, members in field order: {"id":...,"secret":...}.
    std::string encoded() const;
    // The value of the "Authorization" header.
    std::string bearerAuthorization() const;

    bool operator==(const PetLinkDevice&) const = default;
};

// Test output shows the id only: the secret never reaches a log or a terminal.
void PrintTo(const PetLinkDevice& device, std::ostream* out);

} // namespace velvo
