// The shared state of custom-action swaps and recovery passes that the application object owns
// one of: the registry of live journal folders with its lock, and the recovery lock.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace velvo {

class CustomAssetTransactionState {
public:
    CustomAssetTransactionState() = default;
    CustomAssetTransactionState(const CustomAssetTransactionState&) = delete;
    CustomAssetTransactionState& operator=(const CustomAssetTransactionState&) = delete;

    // Guards every insert into, removal from and membership test on activeTransactionPaths; held
    // for that one operation only, never across file work. Always the innermost lock.
    std::mutex activeTransactionLock;
    // The standardised absolute paths of the preparation and journal folders that a swap in
    // progress still owns.
    std::set<std::string> activeTransactionPaths;
    // Held for a whole recovery pass, and by the account merge for its whole run (it runs a pass
    // inside, hence recursive). Comes after the library cache lock, before the live-journal lock.
    std::recursive_mutex customTransactionRecoveryLock;

    // Test seam: when set, called with the name of every file operation of a swap, a rollback or
    // a recovery pass just before it runs (and at a few named points inside one). It may throw
    // to make that operation fail, or end a forked child to simulate a crash there.
    std::function<void(std::string_view point)> fileOperationHook;

    void registerTransactionPath(const std::filesystem::path& folder);
    void unregisterTransactionPath(const std::filesystem::path& folder);
    bool isTransactionPathActive(const std::filesystem::path& folder);
};

} // namespace velvo
