// Trimming of Unicode white space and line breaks from both ends of UTF-8 text, the way names,
// titles and schema versions are compared and shown.
#pragma once

#include <string>
#include <string_view>

namespace velvo {

// True for the scalars counted as white space or line breaks: U+0009 to U+000D, U+0085 and the
// separators of the Unicode categories Zs, Zl and Zp.
bool isWhitespaceOrNewline(char32_t scalar);

// The text without leading and trailing white space and line breaks. Bytes that are not valid
// UTF-8 are never trimmed.
std::string trimmingWhitespaceAndNewlines(std::string_view text);

} // namespace velvo
