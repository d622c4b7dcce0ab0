// What a first install from the account holds of a local pet it replaces: the same per-pet lock a
// local replace or restore takes, with the same settling of interrupted swaps. A pet carrying the
// user's custom actions is not replaced: the whole archive has none of them, and only an update
// merges them across.
#include "account_link/pet_link_error.h"
#include "app/app_delegate.h"
#include "custom_actions/custom_asset_transaction_lock.h"
#include "custom_actions/custom_transaction_recovery.h"

namespace velvo {

namespace {

bool hasEntries(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, error))) {
        return false;
    }
    return std::filesystem::directory_iterator(folder, error) !=
           std::filesystem::directory_iterator();
}

} // namespace

std::shared_ptr<void> AppDelegate::holdPetForFirstInstall(const PetRecord& replaced) {
    auto lock = std::make_shared<CustomTransactionPetLock>(
        CustomTransactionPetLock::acquire(replaced.baseURL));
    settleInterruptedCustomTransactions(customTransactions, replaced.baseURL, *lock);
    if (hasEntries(replaced.baseURL / ".original-actions") ||
        hasEntries(replaced.baseURL / "custom-videos")) {
        throw PetLinkError::replacedPetHasCustomActions(replaced.name);
    }
    return lock;
}

} // namespace velvo
