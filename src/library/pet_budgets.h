// The resource budgets of a pet pack. Validation of a pet directory applies all of them; the
// re-check of an edited animations table before a custom action is committed applies all but
// the number of actions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velvo {

inline constexpr std::size_t maximumPetActions = 32;
// Summed over all actions; a path listed twice counts twice.
inline constexpr std::size_t maximumPetFramePaths = 4096;
// Width × height summed over pet.png and every distinct frame path.
inline constexpr std::int64_t maximumPetPixels = 200'000'000;
// Each side of each image, from 1.
inline constexpr int maximumImageSide = 1024;

} // namespace velvo
