#pragma once

#include "account_link/pet_link_http.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velvo {

// (bytes received so far, declared total when the reply declares a positive one, smoothed speed
// in bytes per second). Called on the downloading thread, never on the main thread.
using PetLinkDownloadProgress =
    std::function<void(std::int64_t received, std::optional<std::int64_t> total, double speed)>;

struct PetLinkDownloadOptions {
    PetLinkTransferLimits limits;
    // The size the service announced for this file (a blob of an index): more bytes than this
    // are refused as PetLinkError::contentMismatch while they arrive.
    std::optional<std::int64_t> declaredSize;
};

struct PetLinkDownloadResult {
    PetLinkResponse response;
    // The first 65,536 bytes of a reply other than 200; nothing for 200.
    std::optional<std::string> errorBody;
};

// Downloads a request's body into destination, blocking the calling thread. The body streams into
// a private folder (mode 0700) beside the destination and replaces the destination only when a
// 200 reply arrived whole within maximumBytes; otherwise the destination stays as it was. Throws
// PetLinkError::networkUnavailable (transport failure, idle or overall time limit),
// PetPackImportError::archiveTooLarge as soon as the body passes maximumBytes, contentMismatch
// past a declared size, std::system_error for file errors. The caller maps other statuses.
PetLinkDownloadResult petLinkDownload(const PetLinkRequest& request,
                                      const std::filesystem::path& destination,
                                      std::int64_t maximumBytes,
                                      const PetLinkDownloadProgress& progress = {},
                                      const PetLinkDownloadOptions& options = {});

} // namespace velvo
