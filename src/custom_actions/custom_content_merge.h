// Carries what the user made on this machine (custom actions, their videos, original backups,
// backups of journals no recovery could finish) from an installed pet into the staged new
// version of it, so that an account update never loses them.
#pragma once

#include "custom_actions/custom_asset_transaction_lock.h"
#include "custom_actions/custom_asset_transaction_state.h"

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velvo {

// A custom-action swap (of this process or another) holds the installed pet: its frames, video
// and manifest are in motion, so nothing of them can be carried over now.
class CustomContentMergeBusyError : public std::runtime_error {
public:
    explicit CustomContentMergeBusyError(const std::filesystem::path& installed);
};

// Copies the local custom content of `installed` into `staged`: after a recovery pass over the
// installed pet (under the recovery lock), "custom-videos" and ".original-actions" whole, leftover
// journals as rescued backups, and for each custom action its frame folder and manifest entry
// over the update's. Throws PetPackImportError::invalidManifest for an unreadable manifest or a
// custom action without frames, customContentConflict when another action of the update has
// frames in a custom action's folder, unsafeContents for a target outside `staged`, and file
// errors. The installed pet is only read (apart from the recovery pass).
//
// The pet's swap lock is taken first, without waiting (CustomContentMergeBusyError while a swap
// holds it), and handed back: the caller keeps it until the staged tree has taken the installed
// pet's place, so that no swap starts on a pet whose content was already copied. None when the
// pet's file system cannot lock it (then no swap of another process can hold it either).
//
// state.fileOperationHook is called at the named points "merge.*" before each step that writes.
std::optional<CustomTransactionPetLock>
mergeLocalCustomContent(CustomAssetTransactionState& state, const std::filesystem::path& installed,
                        const std::filesystem::path& staged);

// Rebuilds <dir>/.original-actions/<action> from the update's entry and frames, so that restoring
// the original later gives the update's version. Keeps the previous backup when the update has
// no usable frames for it or any step fails (logged); never throws. `reach` is called at the
// named points "merge.refresh-original.*" before each step.
void refreshOriginalActionBackup(const std::string& action,
                                 const std::optional<nlohmann::json>& stagedAnimation,
                                 const std::filesystem::path& dir,
                                 const std::function<void(std::string_view point)>& reach = {});

} // namespace velvo
