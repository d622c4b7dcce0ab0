/*
 * Gives requests and replies case-insensitive header access over a plain list of name and value
 * pairs. Writing and reading share one comparison, so repeated setHeader calls never create a
 * second entry for a name. PrintTo uses it too, hiding the credential however the header name is
 * capitalised.
 */
#include "account_link/pet_link_http.h"

#include <algorithm>
#include <cctype>

namespace velvo {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes must be compared first, because this form of std::equal would read past the end of
    // a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values, which a plain char above 127 may
               // be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

void PetLinkRequest::setHeader(std::string_view name, std::string value) {
    for (auto& [existing, existingValue] : headers) {
        if (equalsIgnoringCase(existing, name)) {
            // The entry keeps its position and the spelling it was first added with.
            existingValue = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::string(name), std::move(value));
}

std::optional<std::string> PetLinkRequest::header(std::string_view name) const {
    for (const auto& [existing, value] : headers) {
        if (equalsIgnoringCase(existing, name)) {
            return value;
        }
    }
    return std::nullopt;
}

void PrintTo(const PetLinkRequest& request, std::ostream* out) {
    *out << request.method << " " << request.url;
    for (const auto& [name, value] : request.headers) {
        *out << "\n  " << name << ": "
             << (equalsIgnoringCase(name, "Authorization") ? "<redacted>" : value);
    }
    // The pairing body may carry the device secret.
    if (!request.body.empty()) {
        *out << "\n  <body of " << request.body.size() << " bytes>";
    }
}

std::optional<std::string> PetLinkResponse::header(std::string_view name) const {
    for (const auto& [existing, value] : headers) {
        if (equalsIgnoringCase(existing, name)) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace velvo
