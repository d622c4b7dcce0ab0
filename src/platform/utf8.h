#pragma once

#include <cstddef>
#include <string_view>

// UTF-8 checks for texts that come from outside: archives and their tools, file names. Standard
// library only: the pet-pack extractor tool uses them too.
namespace velvo::platform {

// True when `text` is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

// Decodes the scalar that starts at `position` of a well-formed UTF-8 text and moves
// `position` past it. On a malformed byte it yields U+FFFD and moves one byte.
char32_t nextUtf8Scalar(std::string_view text, std::size_t& position);

} // namespace velvo::platform
