// User-defaults keys of the pet's behaviour switches, one set for all pets.
#pragma once

#include <string_view>

namespace velvo {

inline constexpr std::string_view quietModeDefaultsKey = "Velvo.quietMode";
inline constexpr std::string_view smartBehaviorDefaultsKey = "Velvo.smartBehavior";

} // namespace velvo
