#pragma once

#include "account_link/pet_link_download.h"
#include "account_link/pet_link_index_fetch.h"
#include "account_link/pet_link_index_response.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velvo::platform {
class DispatchQueue;
}

namespace velvo {

// (bytes done, bytes in total) over every file of one update; 0 <= done <= total.
using PetLinkUpdateProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// One download into a file, as petLinkDownload() does it; tests wrap it to watch the workers.
using PetLinkDownloadFunction = std::function<PetLinkDownloadResult(
    const PetLinkRequest& request, const std::filesystem::path& destination,
    std::int64_t maximumBytes, const PetLinkDownloadProgress& progress,
    const PetLinkDownloadOptions& options)>;

struct PetLinkBlobDownloadServices {
    PetLinkRequestMaker makeRequest;
    // The concurrent queue the workers run on.
    platform::DispatchQueue* queue = nullptr;
    PetLinkDownloadFunction download;
};

// Fetches one file of an index by its digest into its place below `staging` (whose parent folders
// exist). More bytes than the entry declares are refused while they arrive; the received file must
// hash to the entry's digest, else it is removed and PetLinkError::contentMismatch thrown (so is a
// 404). Other statuses throw their PetLinkError, transport failures the download's error.
void downloadPetLinkBlob(const PetLinkIndexResponse::Entry& entry, const std::string& petId,
                         const std::filesystem::path& staging,
                         const PetLinkBlobDownloadServices& services,
                         const PetLinkDownloadProgress& progress);

// Fetches the entries with up to four workers sharing one list; after the first failure no
// worker takes another entry, and once all have ended that failure is thrown. Progress goes
// (0, total) from the calling thread, per chunk and per file from the workers, and (total, total)
// from the calling thread after a run without error; every byte counts once. An empty list does
// nothing. A pet id that may not enter a request path throws malformedResponse first.
void downloadPetLinkBlobs(const std::vector<PetLinkIndexResponse::Entry>& entries,
                          const std::string& petId, const std::filesystem::path& staging,
                          const PetLinkBlobDownloadServices& services,
                          const PetLinkUpdateProgress& progress);

} // namespace velvo
