#pragma once

#include <string_view>

namespace velvo {

// An identifier of the service (a pet id): 1 to 128 characters of A-Z, a-z, 0-9, "-" and "_".
// Checked wherever such a value enters a request path or comes in with a link.
bool isPetLinkIdentifier(std::string_view text);

// A digest text: exactly 64 lower-case hexadecimal characters.
bool isPetLinkHash(std::string_view text);

} // namespace velvo
