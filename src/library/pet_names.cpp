#include "library/pet_names.h"

#include <QString>

namespace velvo {

std::string trimmedWhitespaceAndNewlines(std::string_view text) {
    // QString::trimmed strips the Unicode separators and the control characters \t \n \v \f \r
    // and U+0085, which is the white-space-and-newline set.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .trimmed()
        .toStdString();
}

std::optional<std::string> normalizedCharacterID(const std::optional<std::string>& characterID) {
    if (!characterID) {
        return std::nullopt;
    }
    std::string trimmed = trimmedWhitespaceAndNewlines(*characterID);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return trimmed;
}

std::string usablePetName(const std::optional<std::string>& name, std::string_view fallback) {
    if (name) {
        std::string trimmed = trimmedWhitespaceAndNewlines(*name);
        if (!trimmed.empty()) {
            return trimmed;
        }
    }
    return std::string(fallback);
}

} // namespace velvo
