// The saved current pet: its id under one user-defaults key, written by every activation,
// removed when the current pet goes, read once by player mode's start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velvo {

inline constexpr std::string_view activePetIDDefaultsKey = "Velvo.activePetID";

std::optional<std::string> savedActivePetID();
// Stores the id, or removes the key for none. A settings file that cannot be written only costs
// the memory across launches: it is logged, and the pet on the desktop stays.
void saveActivePetID(const std::optional<std::string>& petID);

} // namespace velvo
