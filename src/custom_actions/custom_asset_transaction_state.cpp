/*
 * Keeps the set of journal folders in use, keyed by standardised path string so that the spelling
 * given on registering need not recur later.
 */
#include "custom_actions/custom_asset_transaction_state.h"

#include "library/relative_path.h"

namespace velvo {

void CustomAssetTransactionState::registerTransactionPath(const std::filesystem::path& folder) {
    std::string key = standardizedPath(folder).string();
    // Taken after the key is built, so the mutex covers only the set operation.
    std::lock_guard guard(activeTransactionLock);
    activeTransactionPaths.insert(std::move(key));
}

void CustomAssetTransactionState::unregisterTransactionPath(const std::filesystem::path& folder) {
    std::string key = standardizedPath(folder).string();
    std::lock_guard guard(activeTransactionLock);
    activeTransactionPaths.erase(key);
}

bool CustomAssetTransactionState::isTransactionPathActive(const std::filesystem::path& folder) {
    std::string key = standardizedPath(folder).string();
    std::lock_guard guard(activeTransactionLock);
    return activeTransactionPaths.contains(key);
}

} // namespace velvo
