#pragma once

#include <string_view>

namespace velvo {

// The longest action id, in user-perceived characters.
inline constexpr int maximumActionIDLength = 64;

// True when `actionID` (UTF-8) is not empty, has at most 64 user-perceived characters and
// every Unicode scalar of it is a letter, a mark or a number of any script, "_" or "-". Such
// an id is one safe path component, so it may name a folder.
bool isSafeActionID(std::string_view actionID);

} // namespace velvo
