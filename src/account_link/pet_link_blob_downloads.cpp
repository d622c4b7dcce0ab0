/*
 * Downloads the changed files of an update into a staging folder with several workers on a
 * concurrent queue. downloadPetLinkBlobs puts the shared state on its own stack, starts the
 * workers and blocks until the last one has ended. Each worker takes the next entry under the
 * lock, fetches and verifies it without the lock, and then adds its bytes to the common count. The
 * first error stops further entries from being taken and is rethrown on the calling thread.
 */
#include "account_link/pet_link_blob_downloads.h"

#include "account_link/pet_link_constants.h"
#include "account_link/pet_link_content_hash.h"
#include "account_link/pet_link_error.h"
#include "account_link/pet_link_request.h"
#include "account_link/pet_link_text_rules.h"
#include "library/safe_asset_path.h"
#include "platform/dispatch.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>

namespace velvo {

void downloadPetLinkBlob(const PetLinkIndexResponse::Entry& entry, const std::string& petId,
                         const std::filesystem::path& staging,
                         const PetLinkBlobDownloadServices& services,
                         const PetLinkDownloadProgress& progress) {
    // The entry's path comes from the service's index, so it is resolved against the staging
    // folder and refused if no place inside it results.
    const auto destination = safeAssetURL(entry.path, staging);
    if (!destination) {
        throw PetLinkError::malformedResponse("blob path leaves the staging folder");
    }
    const auto request = services.makeRequest(std::string(petLinkClientPathPrefix) + "pets/" +
                                              petId + "/blob/" + entry.sha256);
    // The entry's own size goes along as the declared size, in addition to the overall maximum
    // that applies to any blob.
    const PetLinkDownloadOptions options{.limits = {}, .declaredSize = entry.size};
    const auto result = services.download
                            ? services.download(request, *destination, petLinkDownloadMaximumBytes,
                                                progress, options)
                            : petLinkDownload(request, *destination, petLinkDownloadMaximumBytes,
                                              progress, options);
    // The status is examined before the digest, so a refused request is reported as what it is and
    // not as a content mismatch.
    if (auto error =
            petLinkEndpointError(PetLinkEndpoint::blob, result.response, result.errorBody)) {
        throw *error;
    }
    if (petLinkSHA256OfFileAt(*destination) != entry.sha256) {
        removeItemIgnoringErrors(*destination);
        throw PetLinkError::contentMismatch();
    }
}

namespace {

// What the workers of one run share; everything but the fixed fields under `lock`.
struct BlobRun {
    BlobRun(const std::vector<PetLinkIndexResponse::Entry>& entries, std::int64_t total,
            const PetLinkUpdateProgress& progress)
        : entries(entries), total(total), progress(progress) {}

    const std::vector<PetLinkIndexResponse::Entry>& entries;
    const std::int64_t total;
    const PetLinkUpdateProgress& progress;

    std::mutex lock;
    std::condition_variable ended;
    std::size_t nextIndex = 0;
    std::exception_ptr firstError;
    std::map<std::string, std::int64_t> receivedByPath;
    std::int64_t completed = 0;
    int runningWorkers = 0;

    // Raises the count of one entry to `received` (never lowers it); the completed count after.
    std::int64_t countLocked(const PetLinkIndexResponse::Entry& entry, std::int64_t received) {
        // A new path starts at zero. Counts of 40, 100 and then 70 for one entry add 40, 60 and
        // nothing, so a download that starts over does not count its bytes twice.
        auto& prior = receivedByPath[entry.path];
        if (received > prior) {
            completed += received - prior;
            prior = received;
        }
        return completed;
    }

    // Called without the lock, so a slow callback does not hold up the other workers. Reports from
    // two workers can therefore arrive out of order.
    void report(std::int64_t done) const {
        if (progress) {
            progress(std::min(done, total), total);
        }
    }
};

void runBlobWorker(BlobRun& run, const std::string& petId, const std::filesystem::path& staging,
                   const PetLinkBlobDownloadServices& services) {
    std::unique_lock guard(run.lock);
    // The lock is held whenever this condition is tested, so no two workers take the same index
    // and a recorded error is seen before the next entry.
    while (!run.firstError && run.nextIndex < run.entries.size()) {
        const auto& entry = run.entries[run.nextIndex++];
        guard.unlock();
        try {
            downloadPetLinkBlob(
                entry, petId, staging, services,
                [&run, &entry](std::int64_t received, std::optional<std::int64_t>, double) {
                    std::int64_t done = 0;
                    {
                        std::lock_guard chunk(run.lock);
                        // Limits the count to the entry's size: for a file of 100 bytes, a report
                        // of 120 counts as 100.
                        done = run.countLocked(entry,
                                               std::clamp<std::int64_t>(received, 0, entry.size));
                    }
                    run.report(done);
                });
        } catch (...) {
            guard.lock();
            if (!run.firstError) {
                run.firstError = std::current_exception();
            }
            break;
        }
        guard.lock();
        // Adds what the chunk reports left out. If they reached 90 of 100 bytes, the last 10 are
        // added here; if they reached 100, nothing changes.
        const auto done = run.countLocked(entry, entry.size);
        guard.unlock();
        run.report(done);
        guard.lock();
    }
    if (!guard.owns_lock()) {
        guard.lock();
    }
    --run.runningWorkers;
    // Notified with the lock still held. The run lives on the waiting thread's stack, and that
    // thread cannot return from its wait until the lock is free, when this call is already over.
    run.ended.notify_all();
}

} // namespace

void downloadPetLinkBlobs(const std::vector<PetLinkIndexResponse::Entry>& entries,
                          const std::string& petId, const std::filesystem::path& staging,
                          const PetLinkBlobDownloadServices& services,
                          const PetLinkUpdateProgress& progress) {
    if (entries.empty()) {
        return;
    }
    if (!isPetLinkIdentifier(petId)) {
        throw PetLinkError::malformedResponse("pet id is not an identifier");
    }
    std::int64_t sum = 0;
    for (const auto& entry : entries) {
        sum += entry.size;
    }
    // The total is at least 1, so a callback may divide by it. When all files are empty the
    // reports go from 0 of 1 to 1 of 1.
    BlobRun run(entries, std::max<std::int64_t>(sum, 1), progress);
    run.report(0);
    const int workers =
        static_cast<int>(std::min<std::size_t>(petLinkMaximumConcurrentDownloads, entries.size()));
    // Set before the first worker is queued; a quick worker would otherwise count down from zero
    // and the wait below could miss its condition.
    run.runningWorkers = workers;
    for (int i = 0; i < workers; ++i) {
        // Capturing by reference works only because this function does not return until each
        // queued worker has counted itself out.
        services.queue->async(
            [&run, &petId, &staging, &services] { runBlobWorker(run, petId, staging, services); });
    }
    {
        std::unique_lock guard(run.lock);
        run.ended.wait(guard, [&run] { return run.runningWorkers == 0; });
        if (run.firstError) {
            std::rethrow_exception(run.firstError);
        }
    }
    run.report(run.total);
}

} // namespace velvo
