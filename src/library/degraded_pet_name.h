#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velvo {

// The display name of a pet directory that failed validation: the usable name of the first
// manifest that decodes among manifest.json and each journal's manifest-before.json (in listing
// order), else "需要修复的桌宠" when pet.png is a plain file, else none. Never fails.
std::optional<std::string> degradedPetName(const std::filesystem::path& petDirectory);

} // namespace velvo
