// The recovery pass over one pet directory: dead preparation folders are deleted and dead
// journals finished or rolled back before the rest of the system looks at the pet.
#pragma once

#include "custom_actions/custom_asset_transaction_lock.h"
#include "custom_actions/custom_asset_transaction_state.h"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <stdexcept>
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

// The same pass for the holder of the pet's lock (taken for more than the pass): no swap of any
// process is running then, so only the registry's folders are left alone.
std::vector<std::string>
recoverInterruptedCustomTransactions(CustomAssetTransactionState& state,
                                     const std::filesystem::path& petDirectory,
                                     const CustomTransactionPetLock& heldLock);

// Replace and restore refuse while the pet holds a journal that no pass could repair: its
// later rollback would put back what it saved over the newer change. The message says which
// journal blocks the pet, why, and how the user gets going again; the journal stays as it is.
class UnrecoveredCustomTransactionError : public std::runtime_error {
public:
    // `journal` is the first such journal folder, `reason` the description of its failure and
    // `count` the number of journals left.
    UnrecoveredCustomTransactionError(const std::filesystem::path& journal,
                                      const std::string& reason, std::size_t count);
    const std::filesystem::path& journal() const { return journal_; }

private:
    std::filesystem::path journal_;
};

// The message of UnrecoveredCustomTransactionError.
std::string unrecoveredCustomTransactionMessage(const std::filesystem::path& journal,
                                                const std::string& reason, std::size_t count);

// For the holder of the pet's lock, before it reads the pet for a new swap: removes dead
// preparation folders and finishes or rolls back every journal left by an earlier swap that was
// cut short (while the lock is held none is live). A swap must not stand beside such a journal:
// its later rollback would put back the manifest and folders of before it. Throws
// UnrecoveredCustomTransactionError when a journal cannot be repaired, and
// CustomVideoError::processingFailed when the pet directory cannot be listed; the pet is then as
// it was.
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
