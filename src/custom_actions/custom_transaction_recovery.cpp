/*
 * Cleans up what interrupted swaps left in a pet's folder. The three entry points share one path:
 * openAndList reads the top level, then repairDeadEntries deletes preparation folders and hands
 * each journal to recoverCustomTransaction, passing over entries that the shared state has
 * registered as active. They differ in who holds the pet lock and in how failures come out: the
 * two passes return descriptions, while settling throws. The remaining functions turn those
 * failures into text for the user.
 */
#include "custom_actions/custom_transaction_recovery.h"

#include "custom_actions/custom_asset_transaction.h"
#include "custom_actions/custom_asset_transaction_files.h"
#include "custom_actions/custom_asset_transaction_lock.h"
#include "custom_actions/custom_video_error.h"
#include "library/internal_entry_names.h"
#include "library/pet_pack_import_error.h"
#include "library/relative_path.h"
#include "platform/log.h"

#include <algorithm>
#include <optional>

namespace velvo {

namespace {

namespace fs = std::filesystem;

bool isPreparation(const std::string& name) {
    return name.starts_with(customPreparingPrefix);
}

bool isJournal(const std::string& name) {
    return isCustomTransactionJournalName(name);
}

// The result holds one entry, so a folder that cannot be read counts as a failure; an empty list
// would tell the caller that nothing needed repair.
std::vector<std::string> listingFailure(const fs::path& petDirectory, const std::exception& error) {
    std::string description = localizedDescription(error);
    platform::systemLog("unable to inspect custom transactions in " + petDirectory.string() + ": " +
                        description);
    return {"无法读取宠物目录（" + description + "）"};
}

// A journal that could not be finished or rolled back, and why.
struct PreservedJournal {
    std::string name;
    std::string description;
};

// The work of a pass once the listing is taken and no other swap or pass of the pet can run:
// dead preparation folders are removed (a failure is only tried again later), dead journals
// finished or rolled back. One entry per journal left as it was.
std::vector<PreservedJournal> repairDeadEntries(CustomAssetTransactionState& state,
                                                CustomAssetTransactionFiles& files,
                                                const fs::path& root,
                                                const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        // The registry is asked for the path under the standardized root, the same path that is
        // later given to recoverCustomTransaction for a journal.
        if (!isPreparation(name) || state.isTransactionPathActive(root / name)) {
            continue;
        }
        // Each removal has its own try, so a folder that cannot be deleted stops neither the other
        // removals nor the journal work below.
        try {
            files.removeAll("recovery.remove-preparation", name);
        } catch (const std::exception&) {
            // The next pass tries again.
        }
    }
    std::vector<PreservedJournal> preserved;
    for (const std::string& name : names) {
        if (!isJournal(name) || state.isTransactionPathActive(root / name)) {
            continue;
        }
        // A journal that throws is logged and remembered, and the loop goes on, so one damaged
        // journal does not keep the later ones from being repaired.
        try {
            recoverCustomTransaction(state, root / name, root);
        } catch (const std::exception& error) {
            std::string description = localizedDescription(error);
            platform::systemLog("preserved damaged custom transaction " + name + ": " +
                                description);
            preserved.push_back({.name = name, .description = std::move(description)});
        }
    }
    return preserved;
}

// Takes the list by value so that the descriptions can be moved out. Their order is kept, which
// customTransactionWarning relies on when it quotes the first one.
std::vector<std::string> failureDescriptions(std::vector<PreservedJournal> preserved) {
    std::vector<std::string> failures;
    for (PreservedJournal& journal : preserved) {
        failures.push_back(std::move(journal.description));
    }
    return failures;
}

// Opens the pet's folder into `files` for the journal work and lists its top level. Throws
// what opening or listing throws.
std::vector<std::string> openAndList(CustomAssetTransactionState& state, const fs::path& root,
                                     std::optional<CustomAssetTransactionFiles>& files) {
    // When either step throws, the caller leaves from its catch block, so `files` is dereferenced
    // only after it was opened and listed.
    files.emplace(root, state.fileOperationHook);
    return files->list("");
}

} // namespace

// The pointer form of dynamic_cast gives null for another type, so an error that is neither of the
// two falls through to what().
std::string localizedDescription(const std::exception& error) {
    if (auto* imported = dynamic_cast<const PetPackImportError*>(&error)) {
        return imported->errorDescription();
    }
    if (auto* custom = dynamic_cast<const CustomVideoError*>(&error)) {
        return custom->errorDescription();
    }
    return error.what();
}

std::vector<std::string> recoverInterruptedCustomTransactions(CustomAssetTransactionState& state,
                                                              const fs::path& petDirectory) {
    // Held until return, so passes that share this state run one after another. It is taken before
    // the pet lock.
    std::lock_guard recovery(state.customTransactionRecoveryLock);
    const fs::path root = standardizedPath(petDirectory);
    std::optional<CustomAssetTransactionFiles> files;
    std::vector<std::string> names;
    try {
        names = openAndList(state, root, files);
    } catch (const std::exception& error) {
        return listingFailure(petDirectory, error);
    }
    // A folder without any such entry returns here, before the pet lock is tried, so the common
    // case costs one listing.
    auto needsWork = [](const std::string& name) { return isPreparation(name) || isJournal(name); };
    if (std::none_of(names.begin(), names.end(), needsWork)) {
        return {};
    }

    // A swap of another process is invisible to the registry: its lock says it is live. The
    // entries are listed again once the lock is held, as that swap may just have finished.
    CustomTransactionPetLock::Attempt attempt;
    // Kept in a local that lives to the end of the function, so a lock that was obtained covers
    // both the second listing and the repairs.
    std::optional<CustomTransactionPetLock> lock =
        CustomTransactionPetLock::tryAcquire(root, attempt);
    // Busy means that somebody else is working on this pet. That is no failure, so the result is
    // empty and the entries wait for a later pass.
    if (attempt == CustomTransactionPetLock::Attempt::busy) {
        return {};
    }
    try {
        names = files->list("");
    } catch (const std::exception& error) {
        return listingFailure(petDirectory, error);
    }
    return failureDescriptions(repairDeadEntries(state, *files, root, names));
}

// The lock parameter is not read; it makes the caller show that it holds the lock. Hence there is
// no attempt to acquire it here, and one listing is enough because no swap can end in between.
std::vector<std::string>
recoverInterruptedCustomTransactions(CustomAssetTransactionState& state,
                                     const fs::path& petDirectory,
                                     const CustomTransactionPetLock& /*heldLock*/) {
    std::lock_guard recovery(state.customTransactionRecoveryLock);
    const fs::path root = standardizedPath(petDirectory);
    std::optional<CustomAssetTransactionFiles> files;
    std::vector<std::string> names;
    try {
        names = openAndList(state, root, files);
    } catch (const std::exception& error) {
        return listingFailure(petDirectory, error);
    }
    return failureDescriptions(repairDeadEntries(state, *files, root, names));
}

// For a caller about to start a swap, so failures are thrown rather than returned. The cause of a
// failed listing is dropped in favour of the fixed processingFailed message.
void settleInterruptedCustomTransactions(CustomAssetTransactionState& state,
                                         const fs::path& petDirectory,
                                         const CustomTransactionPetLock& /*heldLock*/) {
    const fs::path root = standardizedPath(petDirectory);
    std::optional<CustomAssetTransactionFiles> files;
    std::vector<std::string> names;
    try {
        names = openAndList(state, root, files);
    } catch (const std::exception&) {
        throw CustomVideoError::processingFailed();
    }
    const std::vector<PreservedJournal> preserved = repairDeadEntries(state, *files, root, names);
    // Checked only after every journal was tried. If the second and third of three fail, the error
    // names the second, gives its reason and counts 2.
    if (!preserved.empty()) {
        throw UnrecoveredCustomTransactionError(root / preserved.front().name,
                                                preserved.front().description, preserved.size());
    }
}

// Names the folder prefix as well as the first journal, so the user can find all the folders to
// move when the count is above one.
std::string unrecoveredCustomTransactionMessage(const fs::path& journal, const std::string& reason,
                                                std::size_t count) {
    return "这只宠物有 " + std::to_string(count) + " 个没能恢复的自定义动作改动（第一个：" +
           journal.string() + "；原因：" + reason +
           "），为免覆盖其中保存的素材，替换和恢复已暂停。请把宠物文件夹里以 " +
           std::string(customTransactionPrefix) +
           " 开头的文件夹移到别处保存（里面可能有改动前的动作素材），再试一次；也可以删除这只宠物后"
           "重新添加。";
}

UnrecoveredCustomTransactionError::UnrecoveredCustomTransactionError(const fs::path& journal,
                                                                     const std::string& reason,
                                                                     std::size_t count)
    : std::runtime_error(unrecoveredCustomTransactionMessage(journal, reason, count)),
      journal_(journal) {}

// Only the first reason is quoted, whatever the count: two failures give a 2 followed by the
// reason of the first. An empty list still counts as one, since the caller is warning about
// something.
std::string customTransactionWarning(const std::vector<std::string>& failedRecoveries,
                                     bool degraded) {
    std::string text = "⚠️ ";
    text += std::to_string(failedRecoveries.empty() ? 1 : failedRecoveries.size());
    text += degraded ? " 个自定义动作事务损坏，部分素材暂不可用。宠物与事务数据均已保留。"
                     : " 个自定义动作事务未能恢复。当前宠物与事务数据均已保留。";
    text += failedRecoveries.empty() ? "原因未知" : "原因：" + failedRecoveries.front();
    return text;
}

} // namespace velvo
