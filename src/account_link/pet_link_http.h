#pragma once

#include "account_link/pet_link_constants.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velvo {

using PetLinkHeaders = std::vector<std::pair<std::string, std::string>>;

// One request to the account service, as built by petLinkRequest().
struct PetLinkRequest {
    std::string url;
    std::string method = "GET";
    PetLinkHeaders headers;
    std::string body;
    // The idle limit: the transfer fails once nothing has arrived for this long.
    std::chrono::milliseconds timeout = petLinkRequestTimeout;

    // Replaces a header of that name (compared without case), or adds it.
    void setHeader(std::string_view name, std::string value);
    std::optional<std::string> header(std::string_view name) const;
};

// Test output of a request never shows the credential.
void PrintTo(const PetLinkRequest& request, std::ostream* out);

// The HTTP reply the transfer ended with (after any redirect within the same origin).
struct PetLinkResponse {
    int statusCode = 0;
    std::string url;
    PetLinkHeaders headers;
    // The declared body length, when the reply declares one.
    std::optional<std::int64_t> expectedContentLength;

    // The first header of that name, compared without case.
    std::optional<std::string> header(std::string_view name) const;
};

// Limits of one transfer as a whole; tests shorten them.
struct PetLinkTransferLimits {
    std::chrono::milliseconds overallTimeout = petLinkDownloadTimeout;
    std::chrono::milliseconds pollInterval = petLinkDownloadPollInterval;
    // Redirects followed within the same origin before the redirect itself is the answer.
    int maximumRedirects = 5;
    // Once it reads true the transfer stops within one poll interval (the application ending).
    std::shared_ptr<const std::atomic<bool>> cancellation;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b);

} // namespace velvo
