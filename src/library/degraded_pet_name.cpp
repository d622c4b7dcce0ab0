/*
 * Finds a name to show for a pet by collecting candidate manifests and then trying them in turn.
 * The pet's own manifest comes first, followed by the backup in each journal folder, so an
 * interrupted custom action can still yield the name. A candidate that is not a plain file or does
 * not decode is passed over.
 */
#include "library/degraded_pet_name.h"

#include "library/internal_entry_names.h"
#include "library/pet_names.h"
#include "pet/pet_manifest.h"
#include "pet/pet_manifest_file.h"
#include "platform/files.h"

#include <system_error>
#include <vector>

namespace velvo {

std::optional<std::string> degradedPetName(const std::filesystem::path& petDirectory) {
    std::vector<std::filesystem::path> candidates{petDirectory / "manifest.json"};
    std::error_code error;
    std::filesystem::directory_iterator listing(petDirectory, error);
    // A directory that cannot be listed still leaves manifest.json to try.
    if (!error) {
        for (auto end = std::filesystem::directory_iterator(); listing != end;
             listing.increment(error)) {
            if (error) {
                break;
            }
            const std::filesystem::path& entry = listing->path();
            if (!entry.filename().string().starts_with(customTransactionPrefix)) {
                continue;
            }
            std::error_code statusError;
            // The status of the entry itself, so a link to a folder is not taken for a journal.
            std::filesystem::file_status status = listing->symlink_status(statusError);
            if (!statusError && std::filesystem::is_directory(status)) {
                candidates.push_back(entry / "manifest-before.json");
            }
        }
    }
    for (const std::filesystem::path& candidate : candidates) {
        if (!platform::isRegularFileNotSymlink(candidate)) {
            continue;
        }
        try {
            PetManifest manifest = decodePetManifest(readManifestFile(candidate));
            // The first manifest that decodes ends the search, whatever its name field holds;
            // later backups are not consulted for a better one.
            return usablePetName(manifest.name, degradedPetFallbackName);
        } catch (const std::exception&) {
            continue;
        }
    }
    if (platform::isRegularFileNotSymlink(petDirectory / "pet.png")) {
        return std::string(degradedPetFallbackName);
    }
    return std::nullopt;
}

} // namespace velvo
