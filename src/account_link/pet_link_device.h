#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

namespace velvo {

// The device credential that pairing issues; sent as "Bearer <id>.<secret>", and only ever to the
// service base that issued it.
struct PetLinkDevice {
    std::string id;
    std::string secret;
    // The base the credential was issued by. Absent for a credential stored before the base was
    // kept with it; the paired base stands in for it then.
    std::optional<std::string> serverBase = std::nullopt;

    static PetLinkDevice decode(const nlohmann::json& value);
    // Compact JSON, members in field order: {"id":...,"secret":...[,"serverBase":...]}.
    std::string encoded() const;
    // The value of the "Authorization" header.
    std::string bearerAuthorization() const;

    bool operator==(const PetLinkDevice&) const = default;
};

// Test output shows the id only: the secret never reaches a log or a terminal.
void PrintTo(const PetLinkDevice& device, std::ostream* out);

} // namespace velvo
