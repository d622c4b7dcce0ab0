// The recovery pass over one pet directory: dead preparation folders are deleted and dead
// journals finished or rolled back before the rest of the system looks at the pet.
#pragma once

#include "custom_actions/custom_asset_transaction_lock.h"
#include "custom_actions/custom_asset_transaction_state.h"

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace velvo {

// Returns one description per journal that could not be repaired (it stays on disk as it
// was), in the order the failures happened; empty when there was nothing to do or everything
// was repaired. Holds state.customTransactionRecoveryLock throughout. Leaves alone the folders
// of swaps in progress: those in the registry, and every one while another swap or pass (of
// this process or another) holds the pet lock. Never throws.
std::vector<std::string>
recoverInterruptedCustomTransactions(CustomAssetTransactionState& state,
                                     const std::filesystem::path& petDirectory);

// For the holder of the pet's lock, before it reads the pet for a new swap: removes dead
// preparation folders and finishes or rolls back every journal left by an earlier swap that was
// cut short (while the lock is held none is live). A swap must not stand beside such a journal:
// its later rollback would put back the manifest and folders of before it. Throws
// CustomVideoError::processingFailed, with the pet as it was, when a journal cannot be repaired
// or the pet directory cannot be listed.
void settleInterruptedCustomTransactions(CustomAssetTransactionState& state,
                                         const std::filesystem::path& petDirectory,
                                         const CustomTransactionPetLock& heldLock);

// The library warning for failed recoveries: "⚠️ " + count (1 when the list is empty) + the
// sentence for a loadable (degraded false) or a degraded pet + "原因：" and the first failure,
// or "原因未知".
std::string customTransactionWarning(const std::vector<std::string>& failedRecoveries,
                                     bool degraded);

// The user's text for an error: the fixed message of this system's errors, else what().
std::string localizedDescription(const std::exception& error);

} // namespace velvo
