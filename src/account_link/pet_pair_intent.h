#pragma once

#include <optional>
#include <string>

namespace velvo {

// What the user typed, pasted or opened as a pairing link, once parsed.
struct PetPairIntent {
    // Exactly eight symbols of the code alphabet, upper case, without separators.
    std::string code;
    // The pet the link asks to install or update; only an id that passed the identifier rule.
    std::optional<std::string> targetPetId;

    bool operator==(const PetPairIntent&) const = default;
};

} // namespace velvo
