// The user-defaults key of the current pet's id: written by every activation, removed when the
// current pet goes, read once by player mode's start.
#pragma once

#include <string_view>

namespace velvo {

inline constexpr std::string_view activePetIDDefaultsKey = "Velvo.activePetID";

} // namespace velvo
