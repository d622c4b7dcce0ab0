// Replacing one action of an installed pet with frames made from a video, and putting the
// action's original frames back.
//
// Custom content inside a pet directory:
//   custom-videos/<action>/source.<ext>   the movie the action's current frames came from
//   .original-actions/<action>/sprites/   the action's own frame folder, as it was before its
//                                         first replacement (written once, kept after restore)
//   .original-actions/<action>/animation.json   the action's manifest entry from then
//   .custom-work-<UUID>/                  the private work folder of one replace or restore
// Every change to the action's frames, its custom video and manifest.json goes through the
// journaled swap, so an interrupted change is rolled back.
#pragma once

#include "custom_actions/custom_asset_transaction_state.h"
#include "library/pet_record.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velvo {

// The largest movie accepted: 256 MiB.
inline constexpr std::uintmax_t maximumCustomVideoBytes = 268'435'456;

// Gives the action new frames made from the movie; returns their number. Runs on the calling
// thread for the whole conversion. Throws CustomVideoError (unsafeAction, unreadableVideo,
// videoTooLarge, invalidManifest, actionMissing, and the conversion's own cases),
// PetPackImportError (an unsafe frame path, the budget check), VideoMediaError,
// UnrecoveredCustomTransactionError (an earlier change left a journal that cannot be repaired),
// or the file-system error of a step; the pet directory is then as it was, apart from an
// original backup completed on the way.
int replaceAction(CustomAssetTransactionState& state, std::string_view actionID,
                  const PetRecord& pet, const std::filesystem::path& movie);

// Puts back the action's backed-up frames and manifest entry and removes its custom video; the
// backup stays. Throws CustomVideoError::originalMissing when there is no usable backup, and
// otherwise as replaceAction.
void restoreAction(CustomAssetTransactionState& state, std::string_view actionID,
                   const PetRecord& pet);

// The one folder that holds every frame of an action.
struct ActionAssetLocation {
    // Standardised absolute folder.
    std::filesystem::path directory;
    // The folder relative to the standardised root, without leading or trailing "/".
    std::string relativeDirectory;
    bool operator==(const ActionAssetLocation&) const = default;
};

// Locates the folder of the frame paths (relative to root). Lexical only. Throws
// PetPackImportError::unsafeContents for a path that is empty, absolute or not inside the
// root; CustomVideoError::processingFailed when the frames lie in several folders, directly in
// the root, or there are none.
ActionAssetLocation actionAssetLocation(const std::vector<std::string>& framePaths,
                                        const std::filesystem::path& root);

// The frame paths of a replaced action: relativeDirectory + "/" + "%04d.png" of 0 … count − 1.
std::vector<std::string> customActionFramePaths(std::string_view relativeDirectory, int count);

// "source." + the movie's extension in lower case, "mov" when it has none.
std::string customVideoSourceName(const std::filesystem::path& movie);

// The prefix of the private work folders in a pet directory.
inline constexpr std::string_view customWorkFolderPrefix = ".custom-work-";

// Removes the work folders that operations of crashed processes left in the pet directory (those
// of operations still running, here or in another process, are kept).
void clearAbandonedCustomWorkFolders(const std::filesystem::path& petDirectory);

} // namespace velvo
