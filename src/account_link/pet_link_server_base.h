#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velvo {

// A service base reduced to its origin: lower-case scheme, host and optional port, no user,
// password, path, query or fragment, no trailing slash ("https://example.com:8443"). Nothing
// when the text is no URL, has no host, or its scheme is neither https nor, for a loopback host
// only, http: anywhere else the credential would travel in the clear.
std::optional<std::string> normalizedPetLinkServerBase(std::string_view text);

// Whether a host names this machine: "localhost", 127.0.0.0/8 or ::1.
bool isLoopbackHost(std::string_view host);

// Whether two bases are the same origin (scheme, host and port, after normalisation). Bases that
// do not normalise are the same origin as nothing.
bool isSamePetLinkOrigin(std::string_view first, std::string_view second);

// The service base: VELVO_API_BASE when it normalises, else the built-in base unchanged. Reads
// the environment at every call.
std::string petLinkDefaultBase();

} // namespace velvo
