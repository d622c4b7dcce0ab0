// The three orders of the library and the two name comparisons they rest on. Each order is a
// "sorts before" predicate meant for std::stable_sort.
#pragma once

#include "library/pet_record.h"

#include <filesystem>
#include <string_view>

namespace velvo {

// Plain order: the Unicode scalars of both texts after canonical composition (NFC), compared
// lexicographically (byte order for ASCII); canonically equivalent texts compare equal.
// Result <0, 0 or >0.
int plainOrderCompare(std::string_view a, std::string_view b);
bool plainOrderLess(std::string_view a, std::string_view b);

// The localized, case-insensitive comparison under the user's current locale. Result <0, 0
// or >0.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

// Scan order of pet directories: by last path component in plain order.
bool scanOrderLess(const std::filesystem::path& a, const std::filesystem::path& b);

// Pet-list order: by display name, localized and case-insensitive; equal names keep the order
// they come in (use a stable sort).
bool petNameOrderLess(std::string_view a, std::string_view b);
bool petListOrderLess(const PetRecord& a, const PetRecord& b);

} // namespace velvo
