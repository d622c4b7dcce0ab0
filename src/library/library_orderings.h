// The three orders of the library and the two name comparisons they rest on. Each order is a
// "sorts before" predicate meant for std::stable_sort.
#pragma once

#include "library/pet_record.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velvo {

// Plain order: the Unicode scalars of both texts after canonical composition (NFC), compared
// lexicographically (byte order for ASCII); canonically equivalent texts compare equal.
// Result <0, 0 or >0.
int plainOrderCompare(std::string_view a, std::string_view b);
bool plainOrderLess(std::string_view a, std::string_view b);
// The text plain order compares: two keys compare (as std::string) as their texts do under
// plainOrderCompare. For sorting many texts, each made once.
std::string plainOrderKey(std::string_view text);

// The localized, case-insensitive comparison under the user's current locale. Result <0, 0
// or >0.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

// Scan order of pet directories: by last path component in plain order.
bool scanOrderLess(const std::filesystem::path& a, const std::filesystem::path& b);

// Pet-list order: by display name, localized and case-insensitive; equal names keep the order
// they come in (use a stable sort).
bool petNameOrderLess(std::string_view a, std::string_view b);
bool petListOrderLess(const PetRecord& a, const PetRecord& b);
// std::stable_sort by petListOrderLess, with each name's collation key made once rather than at
// every comparison: the same order.
void stableSortInPetListOrder(std::vector<PetRecord>& pets);

} // namespace velvo
