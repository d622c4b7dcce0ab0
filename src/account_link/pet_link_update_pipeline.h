#pragma once

#include "account_link/pet_link_blob_downloads.h"
#include "account_link/pet_link_index_response.h"
#include "account_link/pet_link_state.h"
#include "library/pet_record.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velvo {

// Name prefix of the hidden folders an install or update builds a pet in, inside the pets folder.
inline constexpr std::string_view petLinkStagingPrefix = ".link-";
// A staging folder left untouched this long belongs to no running job.
inline constexpr std::chrono::seconds petLinkStaleStagingAge{3600};

// Where reused files and downloads come from, and what the update does with a verified tree.
struct PetLinkUpdateServices {
    std::optional<std::filesystem::path> petsDirectory;
    // The absolute string of the normalised service base, as the new link record keeps it.
    std::string serverBase;
    PetLinkBlobDownloadServices blobs;
    // Carries the user's own content of the installed pet into the staged tree; may throw.
    // Returns what keeps the installed pet from changing until the adoption has returned (none:
    // nothing). None: nothing to carry.
    std::function<std::shared_ptr<void>(const std::filesystem::path& installed,
                                        const std::filesystem::path& staged)>
        mergeLocalCustomContent;
    // Validates and swaps the staged tree in, in the place of the given pet id.
    std::function<PetRecord(const std::filesystem::path& staged, const std::string& targetID)>
        adopt;
    std::function<void(const PetLinkState&)> saveState;
    // A fresh lower-case UUID for the staging folder's name; none: a random one.
    std::function<std::string()> makeUUID;
};

// Builds the pet of a validated index in a staging folder beside the installed one: files whose
// stored digest and local bytes still match are hard-linked (copied where linking fails), the
// rest downloaded; the staged tree must then list exactly the index's files with its content
// hash. After the merge of local content and the adoption, the new link record is saved. Any
// failure before the record is saved removes the staging folder and rethrows; the installed pet
// is then as it was.
PetRecord applyPetLinkUpdate(const PetLinkState& state, const PetLinkIndexResponse& index,
                             const PetLinkUpdateServices& services,
                             const PetLinkUpdateProgress& progress);

// Removes every entry of the pets folder named like a staging folder whose own modification time
// is more than an hour before `now` (or unreadable). Never fails.
void cleanupStalePetLinkStaging(
    const std::optional<std::filesystem::path>& petsDirectory,
    std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

} // namespace velvo
