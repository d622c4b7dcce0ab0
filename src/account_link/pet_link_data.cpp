/*
 * Fetches a small reply into memory under a size cap. petLinkData gives runPetLinkTransfer a
 * MemorySink, which collects the body and refuses what would pass the cap. Afterwards it turns the
 * way the transfer ended into a result or an error.
 */
#include "account_link/pet_link_data.h"

#include "account_link/pet_link_error.h"
#include "account_link/pet_link_transfer.h"

namespace velvo {

namespace {

class MemorySink : public PetLinkTransferSink {
public:
    explicit MemorySink(std::int64_t maximumBytes) : maximumBytes_(maximumBytes) {}

    bool begin(const PetLinkResponse& response) override {
        body_.clear();
        if (response.expectedContentLength && *response.expectedContentLength > maximumBytes_) {
            overCap_ = true;
            return false;
        }
        return true;
    }
    bool write(const char* data, std::size_t size) override {
        // Tested before the append, so body_ stays within the cap: with a cap of 10 and 8 bytes
        // held, 2 more fit, while 3 are refused whole.
        if (static_cast<std::int64_t>(body_.size() + size) > maximumBytes_) {
            overCap_ = true;
            return false;
        }
        body_.append(data, size);
        return true;
    }

    bool overCap() const { return overCap_; }
    std::string& body() { return body_; }

private:
    std::int64_t maximumBytes_;
    std::string body_;
    bool overCap_ = false;
};

} // namespace

PetLinkDataResult petLinkData(const PetLinkRequest& request, std::int64_t maximumBytes,
                              const PetLinkTransferLimits& limits) {
    MemorySink sink(maximumBytes);
    auto outcome = runPetLinkTransfer(request, sink, limits);
    using Ending = PetLinkTransferOutcome::Ending;
    // Has to come before the general test below, which would report the sink's own stop as a
    // network failure.
    if (outcome.ending == Ending::stoppedBySink && sink.overCap()) {
        throw PetLinkError::malformedResponse("reply larger than its cap");
    }
    if (outcome.ending != Ending::completed) {
        throw PetLinkError::networkUnavailable(outcome.diagnostic);
    }
    return {.response = std::move(outcome.response), .body = std::move(sink.body())};
}

} // namespace velvo
