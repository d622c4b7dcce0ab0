/*
 * Both functions trim first and test for emptiness afterwards, so a text of blanks counts as
 * missing.
 */
#include "library/pet_names.h"

#include "pet/text_trimming.h"

namespace velvo {

std::optional<std::string> normalizedCharacterID(const std::optional<std::string>& characterID) {
    if (!characterID) {
        return std::nullopt;
    }
    std::string trimmed = trimmingWhitespaceAndNewlines(*characterID);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return trimmed;
}

std::string usablePetName(const std::optional<std::string>& name, std::string_view fallback) {
    if (name) {
        std::string trimmed = trimmingWhitespaceAndNewlines(*name);
        if (!trimmed.empty()) {
            return trimmed;
        }
    }
    // The fallback is not trimmed or tested, so an empty one comes back empty.
    return std::string(fallback);
}

} // namespace velvo
