/*
 * Brings one installed pet to the state a server index describes, without touching the installed
 * folder while the new tree is being built. Files are reused or downloaded into a fresh staging
 * folder, the result is checked against the index, local content is merged in, and only then is
 * the tree adopted and the link record saved. A separate sweep deletes staging folders that were
 * left behind.
 */
#include "account_link/pet_link_update_pipeline.h"

#include "account_link/pet_link_content_hash.h"
#include "account_link/pet_link_error.h"
#include "library/pet_pack_import_error.h"
#include "library/safe_asset_path.h"

#include <QUuid>
#include <system_error>

namespace velvo {

namespace {

namespace fs = std::filesystem;

std::string randomLowerUUID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

// The installed file may stand in for the index entry: the last verified update delivered these
// bytes under this path, and they are still the bytes on disk (a custom action may have replaced
// them since).
bool isReusable(const PetLinkState& state, const PetLinkIndexResponse::Entry& entry,
                const fs::path& installed, fs::path& local) {
    const auto stored = state.files.find(entry.path);
    // The stored digest is compared first because it costs nothing; the file is read and hashed
    // only when the record already agrees with the index.
    if (stored == state.files.end() || stored->second != entry.sha256) {
        return false;
    }
    const auto resolved = safeAssetURL(entry.path, installed);
    if (!resolved) {
        return false;
    }
    // A file that is missing or unreadable is no failure of the update: it merely counts as not
    // reusable and is downloaded.
    try {
        if (petLinkSHA256OfFileAt(*resolved) != entry.sha256) {
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    local = *resolved;
    return true;
}

// A hard link shares its bytes with the installed file, so later steps must replace a staged file
// rather than write into it, or the installed pet changes too. An error from the fallback copy is
// thrown and ends the update.
void placeReusedFile(const fs::path& local, const fs::path& destination) {
    std::error_code linkError;
    fs::create_hard_link(local, destination, linkError);
    if (linkError) {
        fs::copy_file(local, destination);
    }
}

} // namespace

PetRecord applyPetLinkUpdate(const PetLinkState& state, const PetLinkIndexResponse& index,
                             const PetLinkUpdateServices& services,
                             const PetLinkUpdateProgress& progress) {
    if (!services.petsDirectory) {
        throw PetPackImportError::libraryUnavailable();
    }
    const auto installed = *services.petsDirectory / state.localDirId;
    const auto staging =
        *services.petsDirectory / (std::string(petLinkStagingPrefix) +
                                   (services.makeUUID ? services.makeUUID() : randomLowerUUID()));
    // No intermediate folders: a vanished pets folder fails here with nothing to clean up.
    if (!fs::create_directory(staging)) {
        // create_directory returns false when the folder already exists. This throws outside the
        // try block, so the cleanup there cannot delete a folder this call did not create.
        throw std::system_error(std::make_error_code(std::errc::file_exists),
                                "staging folder already exists");
    }
    try {
        std::vector<PetLinkIndexResponse::Entry> downloads;
        for (const auto& entry : index.files) {
            const auto destination = safeAssetURL(entry.path, staging);
            if (!destination) {
                throw PetLinkError::malformedResponse("index path leaves the staging folder");
            }
            fs::create_directories(destination->parent_path());
            fs::path local;
            if (isReusable(state, entry, installed, local)) {
                placeReusedFile(local, *destination);
            } else {
                downloads.push_back(entry);
            }
        }
        downloadPetLinkBlobs(downloads, index.petId, staging, services.blobs, progress);

        // The tree is listed from disk, so reused and downloaded files pass the same check.
        const auto listing = petLinkFileIndex(staging);
        if (listing.size() != index.files.size() ||
            petLinkContentHash(listing) != index.contentHash) {
            throw PetLinkError::contentMismatch();
        }
        // Taken before the merge, so the saved record holds the digests of the index's files and
        // not the user's changes. A file the merge replaces then fails the byte comparison in
        // isReusable at the next update and is downloaded again.
        const auto files = petLinkFileMap(listing);

        // Declared outside the if so that the hold outlives the merge and still stands while adopt
        // runs.
        std::shared_ptr<void> installedHeld;
        if (services.mergeLocalCustomContent) {
            installedHeld = services.mergeLocalCustomContent(installed, staging);
        }
        auto record = services.adopt(staging, state.localDirId);
        installedHeld.reset();
        // The folder id comes from the adopted record, not from the old state, so the link follows
        // whatever id adopt returned.
        services.saveState(PetLinkState{.petId = state.petId,
                                        .serverBase = services.serverBase,
                                        .localDirId = record.id,
                                        .contentHash = index.contentHash,
                                        .files = files});
        return record;
    } catch (...) {
        removeItemIgnoringErrors(staging);
        throw;
    }
}

void cleanupStalePetLinkStaging(const std::optional<std::filesystem::path>& petsDirectory,
                                std::filesystem::file_time_type now) {
    if (!petsDirectory) {
        return;
    }
    std::error_code error;
    fs::directory_iterator entries(*petsDirectory, error);
    if (error) {
        return;
    }
    // With now at 12:00 the cutoff is 11:00: a folder last modified at 10:59 goes, one modified at
    // exactly 11:00 stays.
    const auto cutoff = now - petLinkStaleStagingAge;
    for (const auto& entry : entries) {
        if (!entry.path().filename().string().starts_with(petLinkStagingPrefix)) {
            continue;
        }
        std::error_code timeError;
        // The entry's own time: a symbolic link is judged, and removed, as itself.
        const auto modified =
            fs::symlink_status(entry.path(), timeError).type() == fs::file_type::symlink
                ? fs::file_time_type::min()
                : fs::last_write_time(entry.path(), timeError);
        if (timeError || modified < cutoff) {
            removeItemIgnoringErrors(entry.path());
        }
    }
}

} // namespace velvo
