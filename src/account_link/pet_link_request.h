#pragma once

#include "account_link/pet_link_device.h"
#include "account_link/pet_link_error.h"
#include "account_link/pet_link_http.h"

#include <optional>
#include <string>
#include <string_view>

namespace velvo {

// This build's version, or "0" when it has none.
std::string petLinkAppVersion();
// "Velvo/<version> (Linux)".
std::string petLinkUserAgent();

// The base a credential may be sent to: the one that issued it, else (a credential stored before
// the base was kept with it) the paired base.
std::optional<std::string>
petLinkCredentialBase(const PetLinkDevice& device,
                      const std::optional<std::string>& pairedServerBase);

// A request to the service: the base's scheme, host and port with the given path (which must begin
// with "/api/client/"), the user agent, and, with a device, its bearer authorisation. The
// credential is given only to its own base (petLinkCredentialBase): to any other origin the
// request is refused before anything is sent (PetLinkError::credentialWithheld). Throws
// malformedResponse for a base that is not https (or http on a loopback host) with a host, or a
// path outside the client prefix.
PetLinkRequest petLinkRequest(std::string_view serverBase, std::string_view path,
                              std::string_view method, const std::optional<PetLinkDevice>& device,
                              const std::optional<std::string>& pairedServerBase);

// The pairing request: POST to "/api/client/pair" with {"code":"ABCD-2345","platform":"linux",
// "appVersion":...}, and the stored credential as "device" only when it was issued by this same
// base (so that pairing again re-attaches this device, and no other base learns the credential). It
// carries no authorisation header.
PetLinkRequest petLinkPairRequest(std::string_view serverBase, std::string_view canonicalCode,
                                  const std::optional<PetLinkDevice>& device,
                                  const std::optional<std::string>& pairedServerBase);

// The error of an unexpected status on every endpoint but pairing: 401 deviceInvalid; 403
// petForbidden when the body's "error" is "pet_forbidden", else deviceUnpaired; 404 and 409
// petUnavailable; any other serverUnavailable(status).
PetLinkError petLinkError(const PetLinkResponse& response, const std::optional<std::string>& body);

// The pairing endpoint's own mapping of a status other than 200.
PetLinkError petLinkPairError(int status);

// The five endpoints of the client protocol.
enum class PetLinkEndpoint { pair, collections, index, archive, blob };

// The endpoint's reading of a reply's status: nothing for its success statuses (200; also 304
// for the index), else its error: pairing maps by its own row, a blob's 404 is contentMismatch,
// every other status goes through petLinkError().
std::optional<PetLinkError> petLinkEndpointError(PetLinkEndpoint endpoint,
                                                 const PetLinkResponse& response,
                                                 const std::optional<std::string>& body);

} // namespace velvo
