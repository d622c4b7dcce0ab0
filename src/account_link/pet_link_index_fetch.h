#pragma once

#include "account_link/pet_link_http.h"
#include "account_link/pet_link_index_response.h"
#include "account_link/pet_link_state.h"

#include <functional>
#include <optional>
#include <string>

namespace velvo {

// Builds the authorised GET request of one client path ("/api/client/..."); the caller binds the
// server base and the device credential.
using PetLinkRequestMaker = std::function<PetLinkRequest(const std::string& path)>;

// Most bytes of the files of one index taken together.
inline constexpr std::int64_t petLinkIndexMaximumTotalBytes = 536'870'912;

// Checks an index before anything is staged from it, the first failing check deciding: 1 to
// 10,000 entries (PetPackImportError::archiveTooManyEntries); per entry in order a safe relative
// path that names a file (not a folder, not an entry of the journal's own), a digest, a size that
// is not negative and a path not seen before (PetLinkError::malformedResponse); then the sum of
// the sizes against 512 MiB (PetPackImportError::archiveTooLarge); then the content hash's form
// and its value over the entries (PetLinkError::contentMismatch).
void validatePetLinkIndex(const PetLinkIndexResponse& index);

// Asks the service for the pet's index, conditional on the stored content hash. Nothing when the
// pet is unchanged (304, or the same content hash, which is then not validated further); else the
// validated index. Throws malformedResponse for a stored pet id that may not enter a request path
// (before anything is sent), the request layer's errors, the status's error and the validation's.
std::optional<PetLinkIndexResponse> fetchPetLinkIndex(const PetLinkState& state,
                                                      const PetLinkRequestMaker& makeRequest);

} // namespace velvo
