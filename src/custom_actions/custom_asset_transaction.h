// The crash-safe journal of custom-action swaps.
//
// A swap exchanges an action's frame folder for a staged one, exchanges or removes the action's
// custom-video folder and rewrites manifest.json. Before anything moves, a journal folder
// ".custom-transaction-<UUID>" is made inside the pet directory (written first as
// ".custom-preparing-<UUID>" and published by one rename). It holds:
//   transaction.json      the CustomAssetTransaction record (compact JSON)
//   manifest-before.json  a byte copy of manifest.json from before the swap
//   action-backup/        the action's previous frame folder, moved in whole
//   video-backup/         the previous custom-video folder, when there was one
//   committed             the 9 bytes "committed": written last, once everything it commits
//                         is on disk
// After any interruption the journal tells which way to go: with the marker the new state is
// complete and the journal is dropped; without it every backup is moved back and the old
// manifest rewritten (rollback). A finished journal is first renamed back to a preparation
// name, so it disappears in one step and a half-removed journal is never mistaken for a live
// one; where that rename fails it is emptied in place with its commit marker last.
//
// Swaps and recovery passes of one pet exclude each other through CustomTransactionPetLock
// (across processes too); within one process the registry in CustomAssetTransactionState marks
// the folders of swaps in progress as well.
#pragma once

#include "custom_actions/custom_asset_transaction_lock.h"
#include "custom_actions/custom_asset_transaction_state.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velvo {

// The record stored as transaction.json.
struct CustomAssetTransaction {
    // The action's frame folder, relative to the pet directory ("/"-separated, no leading "/").
    std::string actionRelativePath;
    // "custom-videos/" + the action id.
    std::string videoRelativePath;
    // Whether anything existed at the custom-video folder before the swap.
    bool hadVideo = false;
    // Whether the "custom-videos" folder existed before the swap (written by this program as an
    // extra key; absent in journals that do not say). A rollback removes the folder again when
    // the swap made it and it is empty, so the pet is left exactly as it was.
    std::optional<bool> customVideosFolderExisted;

    bool operator==(const CustomAssetTransaction&) const = default;
};

// Why transaction.json did not decode; what() says which key.
class CustomAssetTransactionDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Compact JSON with the keys "actionRelativePath", "videoRelativePath", "hadVideo" (and
// "customVideosFolderExisted" when known).
std::string encodeCustomAssetTransaction(const CustomAssetTransaction& record);
// Requires the three keys with their JSON types (string, string, boolean); other keys are
// ignored. Throws CustomAssetTransactionDecodingError.
CustomAssetTransaction decodeCustomAssetTransaction(std::string_view json);

// The journal's entry names.
inline constexpr std::string_view transactionRecordFileName = "transaction.json";
inline constexpr std::string_view manifestBeforeFileName = "manifest-before.json";
inline constexpr std::string_view actionBackupFolderName = "action-backup";
inline constexpr std::string_view videoBackupFolderName = "video-backup";
inline constexpr std::string_view commitMarkerFileName = "committed";
inline constexpr std::string_view commitMarkerBytes = "committed";

// One journaled swap. All paths are absolute and lie inside the pet directory (the parent of
// `manifestURL`), the staged folders included (the caller stages them in its work folder
// there), so every move is a rename. `stagedVideoDirectory` absent (a restore) removes the
// custom-video folder. `manifestData` is the complete new manifest.json.
//
// Takes the pet lock itself unless the caller passes the one it already holds (a caller that
// reads the manifest before the swap should hold the lock from before that read).
//
// Throws CustomVideoError::processingFailed when a path lies outside the pet directory or would
// make an unsafe journal, the manifest cannot be read, a staged folder holds a link, the lock
// cannot be taken, an earlier journal is still in the pet (its rollback would one day undo this
// swap; settleInterruptedCustomTransactions clears it first), or any step from the first move to
// the commit marker fails (the swap is then rolled back; if even that fails, the journal stays for
// the next recovery pass). A failure while the journal is being written throws that file-system
// error; nothing is left.
void swapActionAssets(CustomAssetTransactionState& state,
                      const std::filesystem::path& actionDirectory,
                      const std::filesystem::path& stagedActionDirectory,
                      const std::filesystem::path& customVideoDirectory,
                      const std::optional<std::filesystem::path>& stagedVideoDirectory,
                      const std::filesystem::path& manifestURL, std::string_view manifestData,
                      const CustomTransactionPetLock* heldLock = nullptr);

// Finishes (committed) or rolls back one journal folder of `petDirectory`, then validates the
// pet (full mode without decoding) and drops the journal. Every check of the record and of the
// backups is made before anything is touched. Throws PetPackImportError (unsafeContents for an
// unsafe record, a backup that is not a plain folder, or a link on the way; or the validation
// error), CustomAssetTransactionDecodingError or std::system_error; the journal then stays.
// Takes no lock: the caller holds the pet lock (a recovery pass, or the swap that owns it).
void recoverCustomTransaction(CustomAssetTransactionState& state,
                              const std::filesystem::path& journal,
                              const std::filesystem::path& petDirectory);

// Whether a top-level entry name of a pet directory names a journal folder.
bool isCustomTransactionJournalName(std::string_view name);

// A new random UUID in its upper-case 36-character text form.
std::string makeUpperCaseUUID();

} // namespace velvo
