#pragma once

#include "account_link/pet_link_http.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velvo {

// Where the body of the final reply goes. The transfer calls begin() once the reply's headers
// are complete, then write() for each piece of the body; either may stop the transfer at once
// by returning false (a cap passed, a file error...).
class PetLinkTransferSink {
public:
    virtual ~PetLinkTransferSink() = default;
    virtual bool begin(const PetLinkResponse& response) = 0;
    virtual bool write(const char* data, std::size_t size) = 0;
};

struct PetLinkTransferOutcome {
    enum class Ending {
        completed,     // the whole reply arrived
        stoppedBySink, // the sink ended it on purpose
        failed,        // transport error: connection, TLS, protocol
        timedOut,      // idle limit or overall limit
        cancelled,     // the limits' cancellation was set
    };
    Ending ending = Ending::failed;
    // Valid from the moment the final reply's headers arrived.
    PetLinkResponse response;
    bool hasResponse = false;
    // Body bytes of the final reply handed to the sink.
    std::int64_t bodyBytes = 0;
    // Transport error text (curl's), never a header or a body.
    std::string diagnostic;
};

// What a running transfer has received so far: body bytes of the current reply and its declared
// length when known.
struct PetLinkTransferProgress {
    std::int64_t bodyBytes = 0;
    std::optional<std::int64_t> expectedLength;
};

// Runs one request on the calling thread: TLS always verified, http and https only, redirects
// followed only within the request's origin (the "Authorization" header therefore never goes
// elsewhere; a redirect to another origin, or one too many, is the answer itself). poll runs every
// pollInterval while the transfer is still going; the idle limit is request.timeout.
PetLinkTransferOutcome
runPetLinkTransfer(const PetLinkRequest& request, PetLinkTransferSink& sink,
                   const PetLinkTransferLimits& limits,
                   const std::function<void(const PetLinkTransferProgress&)>& poll = {});

} // namespace velvo
