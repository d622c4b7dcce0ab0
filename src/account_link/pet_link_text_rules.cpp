#include "account_link/pet_link_text_rules.h"

#include "account_link/pet_link_constants.h"

#include <algorithm>

namespace velvo {

namespace {

// Both sets are ASCII, so testing bytes is testing Unicode scalars: any byte of a multi-byte
// UTF-8 sequence lies outside them.
bool onlyCharactersOf(std::string_view text, std::string_view set) {
    return std::all_of(text.begin(), text.end(),
                       [set](char c) { return set.find(c) != std::string_view::npos; });
}

} // namespace

bool isPetLinkIdentifier(std::string_view text) {
    return !text.empty() && text.size() <= petLinkIdentifierMaximumLength &&
           onlyCharactersOf(text, petLinkIdentifierCharacters);
}

bool isPetLinkHash(std::string_view text) {
    return text.size() == 64 && onlyCharactersOf(text, petLinkHexCharacters);
}

} // namespace velvo
