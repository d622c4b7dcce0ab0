// The application object's custom-action journal and recovery pass, over the state it owns
// (customTransactions).
#include "app/app_delegate.h"

#include "custom_actions/custom_asset_transaction.h"
#include "custom_actions/custom_transaction_recovery.h"
#include "library/safe_asset_path.h"

namespace velvo {

// The velvo:: qualifier matters in these forwarders: without it the name would find the member
// itself.
std::optional<std::filesystem::path> AppDelegate::safeAssetURL(std::string_view relativePath,
                                                               const std::filesystem::path& root) {
    return velvo::safeAssetURL(relativePath, root);
}

bool AppDelegate::isInternalCustomTransactionPath(std::string_view relativePath) {
    return velvo::isInternalCustomTransactionPath(relativePath);
}

// Without a stagedVideoDirectory the action ends up with no custom video: the old one moves into
// the journal and nothing takes its place. This form passes no lock; a caller that already holds
// the pet's lock can hand it to the free function as heldLock.
void AppDelegate::swapActionAssets(const std::filesystem::path& actionDirectory,
                                   const std::filesystem::path& stagedActionDirectory,
                                   const std::filesystem::path& customVideoDirectory,
                                   const std::optional<std::filesystem::path>& stagedVideoDirectory,
                                   const std::filesystem::path& manifestURL,
                                   std::string_view manifestData) {
    velvo::swapActionAssets(customTransactions, actionDirectory, stagedActionDirectory,
                            customVideoDirectory, stagedVideoDirectory, manifestURL, manifestData);
}

// Neither this nor the function it calls takes the pet's lock. swapActionAssets calls that
// function with the lock already held, and a new caller must see to the same.
void AppDelegate::recoverCustomTransaction(const std::filesystem::path& journal,
                                           const std::filesystem::path& petDirectory) {
    velvo::recoverCustomTransaction(customTransactions, journal, petDirectory);
}

std::vector<std::string>
AppDelegate::recoverInterruptedCustomTransactions(const std::filesystem::path& petDirectory) {
    return velvo::recoverInterruptedCustomTransactions(customTransactions, petDirectory);
}

// Unlike the swap and the recoveries, this is given no journal state, only the two arguments.
std::string AppDelegate::customTransactionWarning(const std::vector<std::string>& failedRecoveries,
                                                  bool degraded) {
    return velvo::customTransactionWarning(failedRecoveries, degraded);
}

} // namespace velvo
