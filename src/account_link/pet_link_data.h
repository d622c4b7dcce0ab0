#pragma once

#include "account_link/pet_link_http.h"

#include <cstdint>
#include <string>

namespace velvo {

struct PetLinkDataResult {
    PetLinkResponse response;
    std::string body;
};

// Runs a request for a small JSON reply and returns the reply whatever its status. Blocks the
// calling thread; never call it on the main thread. Throws PetLinkError::networkUnavailable for
// transport failures and time-outs, PetLinkError::malformedResponse as soon as the body passes
// maximumBytes (a declared length over the cap stops it before the body).
PetLinkDataResult petLinkData(const PetLinkRequest& request, std::int64_t maximumBytes,
                              const PetLinkTransferLimits& limits = {});

} // namespace velvo
