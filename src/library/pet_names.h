// The naming rules of the library: usable names and character ids, trimmed of white space and
// line breaks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velvo {

inline constexpr std::string_view unnamedPetFallbackName = "未命名宠物";
inline constexpr std::string_view unnamedAccountPetFallbackName = "未命名桌宠";
inline constexpr std::string_view degradedPetFallbackName = "需要修复的桌宠";

// The trimmed character id; none when absent or empty after trimming.
std::optional<std::string> normalizedCharacterID(const std::optional<std::string>& characterID);

// The trimmed name, or `fallback` as given when the name is absent or empty after trimming.
std::string usablePetName(const std::optional<std::string>& name, std::string_view fallback);

} // namespace velvo
