/*
 * Exchanges an action's frame folder, its custom video and manifest.json as one change that can be
 * undone. A swap fills a journal folder under a preparation name, renames it to its live name,
 * moves the old folders into it and the staged ones into place, and writes a commit marker last.
 * Recovery reads such a journal: with the marker it only validates the pet and drops the journal,
 * without it the old folders and manifest go back. Both apply the same path checks before anything
 * moves. While a swap runs, the shared state lists its journal and preparation paths, and the
 * pet's lock is held by the swap or its caller.
 */
#include "custom_actions/custom_asset_transaction.h"

#include "custom_actions/custom_asset_transaction_files.h"
#include "custom_actions/custom_video_error.h"
#include "library/internal_entry_names.h"
#include "library/pet_directory_validation.h"
#include "library/pet_pack_import_error.h"
#include "library/relative_path.h"
#include "library/safe_asset_path.h"
#include "pet/pet_manifest.h"
#include "pet/pet_manifest_file.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>
#include <sys/random.h>
#include <system_error>

namespace velvo {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view customVideosFolder = "custom-videos";
constexpr std::size_t maximumTransactionRecordBytes = 64 * 1024;

std::string join(std::string_view folder, std::string_view name) {
    return std::string(folder) + "/" + std::string(name);
}

// "custom-videos/wave" gives "custom-videos"; a name without a slash gives an empty string, which
// stands for the pet folder itself.
std::string parentOf(std::string_view relative) {
    std::size_t slash = relative.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(relative.substr(0, slash));
}

// The paths of a record, resolved and checked; every check before anything is touched.
struct CheckedLocations {
    // Both are relative to the standardised pet folder and come from the resolved paths. The
    // rollback works with these, not with the record's own text.
    std::string action;
    std::string video;
};

// Decides whether a record may name these two places. The rules are applied to the text and again
// to the resolved paths, because "./manifest.json" differs from "manifest.json" as text and yet
// means the same file. Returns nullopt for a refusal and changes nothing on disk.
std::optional<CheckedLocations> checkedLocations(const CustomAssetTransaction& record,
                                                 const fs::path& petDirectory) {
    const std::string& action = record.actionRelativePath;
    const std::string& video = record.videoRelativePath;
    const std::string videosPrefix = std::string(customVideosFolder) + "/";
    // The slash in the prefix keeps a name such as "custom-videos-old" from counting as part of
    // the videos folder. The prefix has 14 characters, so "custom-videos/" alone is too short for
    // a video, while "custom-videos/wave" with 18 passes.
    if (isInternalCustomTransactionPath(action) || action == "manifest.json" ||
        action == "pet.png" || action == customVideosFolder || action.starts_with(videosPrefix) ||
        isInternalCustomTransactionPath(video) || !video.starts_with(videosPrefix) ||
        video.size() <= videosPrefix.size()) {
        return std::nullopt;
    }
    std::optional<fs::path> actionURL = safeAssetURL(action, petDirectory);
    std::optional<fs::path> videoURL = safeAssetURL(video, petDirectory);
    if (!actionURL || !videoURL) {
        return std::nullopt;
    }
    const fs::path root = standardizedPath(petDirectory);
    const std::string videosPath = (root / customVideosFolder).string();
    if (*actionURL == root / "manifest.json" || *actionURL == root / "pet.png" ||
        actionURL->string() == videosPath || actionURL->string().starts_with(videosPath + "/") ||
        !videoURL->string().starts_with(videosPath + "/")) {
        return std::nullopt;
    }
    std::optional<std::string> actionRelative = relativePath(*actionURL, root);
    std::optional<std::string> videoRelative = relativePath(*videoURL, root);
    if (!actionRelative || !videoRelative || isInternalCustomTransactionPath(*actionRelative) ||
        isInternalCustomTransactionPath(*videoRelative)) {
        return std::nullopt;
    }
    return CheckedLocations{.action = *actionRelative, .video = *videoRelative};
}

// The name must start with customTransactionPrefix, since only the length of that prefix is cut
// off. The UUID is kept, so a journal retires to the very name its swap prepared it under, which
// became free when the journal was published.
std::string preparingNameFor(std::string_view journalName) {
    return std::string(customPreparingPrefix) +
           std::string(journalName.substr(customTransactionPrefix.size()));
}

// Empties a journal in place and removes it, its commit marker last: until the marker goes,
// what is left still reads as finished, never as a swap to roll back. (Only an end between the
// marker and the empty folder leaves a journal the next pass reports, with nothing in it.)
void removeJournalMarkerLast(CustomAssetTransactionFiles& files, const std::string& journalName,
                             std::string_view step) {
    for (const std::string& name : files.list(journalName)) {
        if (name != commitMarkerFileName) {
            files.removeAll(std::string(step) + ".remove-journal-entry", join(journalName, name));
        }
    }
    files.removeAll(std::string(step) + ".remove-journal-marker",
                    join(journalName, commitMarkerFileName));
    files.removeAll(std::string(step) + ".remove-journal", journalName);
}

// Drops a finished journal: one rename to a preparation name makes it garbage in one step
// (the next pass deletes a dead preparation folder), then the folder is removed. Where it
// cannot be renamed it is removed in place, marker last. Errors are ignored; whatever is left
// is cleaned up by a later pass.
void retireJournal(CustomAssetTransactionFiles& files, const std::string& journalName,
                   std::string_view step) {
    std::string retired = preparingNameFor(journalName);
    try {
        files.rename(std::string(step) + ".retire-journal", journalName, retired);
    } catch (const std::exception&) {
        try {
            removeJournalMarkerLast(files, journalName, step);
        } catch (const std::exception&) {
        }
        return;
    }
    try {
        files.removeAll(std::string(step) + ".remove-retired-journal", retired);
    } catch (const std::exception&) {
    }
}

CustomAssetTransactionFiles::FaultHook hookOf(CustomAssetTransactionState& state) {
    return state.fileOperationHook;
}

// The kind of an entry, with a link on the way reported as unsafe contents.
CustomAssetTransactionFiles::Kind kindBeneath(const CustomAssetTransactionFiles& files,
                                              std::string_view relative) {
    try {
        return files.kindOf(relative);
    } catch (const std::system_error& error) {
        // The first code is a refused link, the second a path that runs through something that is
        // no folder. Other errors pass unchanged, so a disk failure is not reported as unsafe
        // contents.
        if (error.code() == std::errc::too_many_symbolic_link_levels ||
            error.code() == std::errc::not_a_directory) {
            throw PetPackImportError::unsafeContents();
        }
        throw;
    }
}

// Runs before a journal is retired, both when finishing and when rolling back, so an exception
// here keeps the journal for another attempt.
void validateForJournal(const fs::path& petDirectory) {
    validatePetDirectory(petDirectory, PetDirectoryValidationMode::full);
}

} // namespace

bool isCustomTransactionJournalName(std::string_view name) {
    return name.starts_with(customTransactionPrefix);
}

std::string makeUpperCaseUUID() {
    // From the kernel each time, never from a generator state a forked process shares.
    std::uint64_t words[2] = {0, 0};
    // A failed or short read leaves the words incomplete, so both are then drawn anew from
    // random_device, 32 bits at a time.
    if (::getrandom(words, sizeof words, 0) != static_cast<ssize_t>(sizeof words)) {
        std::random_device device;
        words[0] = (std::uint64_t{device()} << 32) | device();
        words[1] = (std::uint64_t{device()} << 32) | device();
    }
    std::uint64_t high = words[0];
    std::uint64_t low = words[1];
    // The mask clears bits 12 to 15 of the high word and the 4 goes there, so the third group
    // reads 4xxx. The top two bits of the low word become 10, so the fourth group starts with 8,
    // 9, A or B.
    high = (high & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull; // version 4
    low = (low & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;   // RFC 4122 variant
    // 32 hex digits, 4 hyphens and the closing zero.
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX",
                  static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xFFFF),
                  static_cast<unsigned>(high & 0xFFFF), static_cast<unsigned>(low >> 48),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

// An unset customVideosFolderExisted is left out, and the decoder reads a missing key as unset, so
// the record survives the round trip. dump throws on text that is not valid UTF-8; the swap
// encodes inside the block that removes its preparation folder.
std::string encodeCustomAssetTransaction(const CustomAssetTransaction& record) {
    nlohmann::ordered_json object;
    object["actionRelativePath"] = record.actionRelativePath;
    object["videoRelativePath"] = record.videoRelativePath;
    object["hadVideo"] = record.hadVideo;
    if (record.customVideosFolderExisted) {
        object["customVideosFolderExisted"] = *record.customVideosFolderExisted;
    }
    return object.dump();
}

CustomAssetTransaction decodeCustomAssetTransaction(std::string_view json) {
    // With exceptions switched off, bad JSON comes back as a discarded value, which lets the
    // function throw its own error type.
    nlohmann::json object = nlohmann::json::parse(json, nullptr, false);
    if (object.is_discarded()) {
        throw CustomAssetTransactionDecodingError("transaction.json is not valid JSON");
    }
    if (!object.is_object()) {
        throw CustomAssetTransactionDecodingError("transaction.json is not a JSON object");
    }
    // Finds a required key and tests its type before get is called, so a wrong type also ends in
    // the decoding error. The reference points into object and is valid only as long as that
    // lives.
    auto field = [&](const char* key, bool (nlohmann::json::*test)() const noexcept,
                     const char* type) -> const nlohmann::json& {
        auto found = object.find(key);
        if (found == object.end()) {
            throw CustomAssetTransactionDecodingError(std::string("transaction.json has no \"") +
                                                      key + "\"");
        }
        if (!((*found).*test)()) {
            throw CustomAssetTransactionDecodingError(std::string("transaction.json: \"") + key +
                                                      "\" is not a " + type);
        }
        return *found;
    };
    CustomAssetTransaction record;
    record.actionRelativePath =
        field("actionRelativePath", &nlohmann::json::is_string, "string").get<std::string>();
    record.videoRelativePath =
        field("videoRelativePath", &nlohmann::json::is_string, "string").get<std::string>();
    record.hadVideo = field("hadVideo", &nlohmann::json::is_boolean, "boolean").get<bool>();
    // This key is optional: when it is absent or not a boolean the field stays unset, and the
    // rollback then leaves the custom-videos folder alone.
    auto existed = object.find("customVideosFolderExisted");
    if (existed != object.end() && existed->is_boolean()) {
        record.customVideosFolderExisted = existed->get<bool>();
    }
    return record;
}

// The commit marker is the turning point: a failure before it is rolled back, and once it is
// written only the cleanup of the journal remains. The staged folders must lie inside the pet
// folder, because they are moved by rename. Most failures surface as processingFailed, but one
// while the journal is being prepared or published is passed on as it is, after the preparation
// has been cleaned up.
void swapActionAssets(CustomAssetTransactionState& state, const fs::path& actionDirectory,
                      const fs::path& stagedActionDirectory, const fs::path& customVideoDirectory,
                      const std::optional<fs::path>& stagedVideoDirectory,
                      const fs::path& manifestURL, std::string_view manifestData,
                      const CustomTransactionPetLock* heldLock) {
    const std::string uuid = makeUpperCaseUUID();
    const fs::path petDirectory = standardizedPath(manifestURL.parent_path());

    std::optional<std::string> actionRelative = relativePath(actionDirectory, petDirectory);
    std::optional<std::string> videoRelative = relativePath(customVideoDirectory, petDirectory);
    std::optional<std::string> stagedActionRelative =
        relativePath(stagedActionDirectory, petDirectory);
    std::optional<std::string> stagedVideoRelative;
    if (stagedVideoDirectory) {
        stagedVideoRelative = relativePath(*stagedVideoDirectory, petDirectory);
    }
    // relativePath gives nothing for a place it cannot express below the pet folder. An absent
    // staged video is fine; one that was given but lies elsewhere is not.
    if (!actionRelative || !videoRelative || !stagedActionRelative ||
        (stagedVideoDirectory && !stagedVideoRelative)) {
        throw CustomVideoError::processingFailed();
    }
    // Only the two paths matter for the check that follows. Both flags get their real values
    // later, once the lock is held and the folder cannot change through another swap.
    CustomAssetTransaction record{.actionRelativePath = *actionRelative,
                                  .videoRelativePath = *videoRelative,
                                  .hadVideo = false,
                                  .customVideosFolderExisted = std::nullopt};
    // A journal the rollback would refuse must never be written: then a failed swap could not
    // be undone.
    if (!checkedLocations(record, petDirectory)) {
        throw CustomVideoError::processingFailed();
    }

    std::optional<CustomAssetTransactionFiles> opened;
    std::optional<CustomTransactionPetLock> ownLock;
    std::string oldManifest;
    try {
        // The lock first: the folder opened must be the one it guards, which after a wait may
        // be a newer one under the same name.
        if (!heldLock) {
            ownLock.emplace(CustomTransactionPetLock::acquire(petDirectory));
        }
        opened.emplace(petDirectory, hookOf(state));
        // With the lock held every journal on disk is dead. A swap beside one could later be
        // undone by its rollback, which puts back the manifest and folders of before it.
        for (const std::string& name : opened->list("")) {
            if (isCustomTransactionJournalName(name)) {
                throw CustomVideoError::processingFailed();
            }
        }
        // These bytes go into the journal unchanged, and the rollback writes them back as the
        // whole manifest.
        oldManifest = opened->readFile("manifest.json", maximumManifestBytes);
        // What the commit marker will vouch for must be on disk before it is written.
        opened->syncTree("swap.sync-staged-frames", *stagedActionRelative);
        if (stagedVideoRelative) {
            opened->syncTree("swap.sync-staged-video", *stagedVideoRelative);
        }
        // A link on the way to the action would only show once the journal exists, and then
        // its rollback would refuse it too; find it while nothing has been made.
        opened->kindOf(*actionRelative);
        // The rollback depends on this flag: true means an old video may have to come back, false
        // means that whatever it finds at the video path was put there by the swap and can be
        // deleted.
        record.hadVideo =
            opened->kindOf(*videoRelative) != CustomAssetTransactionFiles::Kind::missing;
        record.customVideosFolderExisted =
            opened->kindOf(customVideosFolder) != CustomAssetTransactionFiles::Kind::missing;
    } catch (const std::exception&) {
        throw CustomVideoError::processingFailed();
    }
    CustomAssetTransactionFiles& files = *opened;

    const std::string journalName = std::string(customTransactionPrefix) + uuid;
    const std::string preparingName = std::string(customPreparingPrefix) + uuid;
    const fs::path journalPath = petDirectory / journalName;
    const fs::path preparingPath = petDirectory / preparingName;

    // Registered before the folder is made, so it is never on disk without being listed as live.
    state.registerTransactionPath(preparingPath);
    try {
        files.createDirectory("swap.create-preparation", preparingName);
    } catch (...) {
        state.unregisterTransactionPath(preparingPath);
        throw;
    }
    // Both files are complete before the folder gets its journal name. A published journal
    // therefore has what a rollback needs, even if the process ends right after the rename.
    try {
        files.writeFileAtomically("swap.write-transaction",
                                  join(preparingName, transactionRecordFileName),
                                  encodeCustomAssetTransaction(record), preparingName);
        files.writeFileAtomically("swap.write-manifest-before",
                                  join(preparingName, manifestBeforeFileName), oldManifest,
                                  preparingName);
    } catch (...) {
        try {
            files.removeAll("swap.remove-preparation", preparingName);
        } catch (const std::exception&) {
        }
        state.unregisterTransactionPath(preparingPath);
        throw;
    }
    // The preparation path stays registered beside the journal path until the end, because
    // retiring the journal renames it back to that name.
    state.registerTransactionPath(journalPath);
    try {
        files.rename("swap.publish-journal", preparingName, journalName);
    } catch (...) {
        state.unregisterTransactionPath(journalPath);
        try {
            files.removeAll("swap.remove-preparation", preparingName);
        } catch (const std::exception&) {
        }
        state.unregisterTransactionPath(preparingPath);
        throw;
    }

    try {
        // For "custom-videos/wave" this makes "custom-videos", so the later rename has a parent to
        // move into. The record already says the folder was absent, so a rollback takes it away
        // again if it is empty.
        if (!*record.customVideosFolderExisted) {
            files.createDirectories("swap.create-custom-videos", parentOf(*videoRelative));
        }
        // The old frames must leave first to free the name for the staged folder. If the action
        // has no folder, this rename fails, and the rollback, finding no action backup, leaves the
        // action's path alone.
        files.rename("swap.move-action-to-backup", *actionRelative,
                     join(journalName, actionBackupFolderName));
        if (record.hadVideo) {
            files.rename("swap.move-video-to-backup", *videoRelative,
                         join(journalName, videoBackupFolderName));
        }
        files.rename("swap.move-staged-action", *stagedActionRelative, *actionRelative);
        if (stagedVideoRelative) {
            files.rename("swap.move-staged-video", *stagedVideoRelative, *videoRelative);
        }
        // The new manifest follows the folders it describes, and the marker follows the manifest.
        // An end between these two writes leaves a journal without a marker, so the old state
        // comes back.
        files.writeFileAtomically("swap.write-manifest", "manifest.json", manifestData,
                                  journalName);
        files.writeFileAtomically("swap.write-commit-marker",
                                  join(journalName, commitMarkerFileName), commitMarkerBytes,
                                  journalName);
    } catch (const std::exception&) {
        // The swap reports that nothing changed, so it must roll back even when the marker got
        // into place before its write failed; the marker would make the rollback finish it.
        try {
            files.removeAll("swap.remove-commit-marker", join(journalName, commitMarkerFileName));
        } catch (const std::exception&) {
        }
        // If the rollback throws, the journal stays on disk, and the check at the start of a swap
        // turns away further changes to this pet until it has been recovered. The caller gets
        // processingFailed in both cases.
        try {
            recoverCustomTransaction(state, journalPath, petDirectory);
        } catch (const std::exception&) {
        }
        state.unregisterTransactionPath(journalPath);
        // A successful rollback retires the journal under the preparation name; this takes away
        // what may be left of it.
        try {
            files.removeAll("swap.remove-preparation", preparingName);
        } catch (const std::exception&) {
        }
        state.unregisterTransactionPath(preparingPath);
        throw CustomVideoError::processingFailed();
    }

    // The change is committed, so trouble while dropping the journal no longer counts as a failed
    // swap.
    retireJournal(files, journalName, "swap");
    state.unregisterTransactionPath(journalPath);
    state.unregisterTransactionPath(preparingPath);
}

// Can be repeated after an interruption. Suppose one run restores the action and ends before the
// video: the next finds no action backup, leaves the restored frames alone, restores the video and
// writes the manifest again. It takes no lock of its own.
void recoverCustomTransaction(CustomAssetTransactionState& state, const fs::path& journal,
                              const fs::path& petDirectory) {
    using Kind = CustomAssetTransactionFiles::Kind;
    const fs::path root = standardizedPath(petDirectory);
    std::optional<std::string> journalRelative = relativePath(journal, root);
    // The journal must be a direct child of the pet folder, so a relative path with any slash in
    // it is refused.
    if (!journalRelative || journalRelative->find('/') != std::string::npos ||
        !journalRelative->starts_with(customTransactionPrefix)) {
        throw PetPackImportError::unsafeContents();
    }
    const std::string& journalName = *journalRelative;
    CustomAssetTransactionFiles files(root, hookOf(state));
    if (kindBeneath(files, journalName) != Kind::directory) {
        throw PetPackImportError::unsafeContents();
    }

    // The presence of the marker decides, not its bytes. The new folders and manifest were in
    // place before it was written, so nothing has to move, and the record is not even read.
    if (files.kindOf(join(journalName, commitMarkerFileName)) != Kind::missing) {
        validateForJournal(root);
        retireJournal(files, journalName, "finish");
        return;
    }

    CustomAssetTransaction record = decodeCustomAssetTransaction(files.readFile(
        join(journalName, transactionRecordFileName), maximumTransactionRecordBytes));
    std::optional<CheckedLocations> locations = checkedLocations(record, root);
    if (!locations) {
        throw PetPackImportError::unsafeContents();
    }
    const std::string manifestBefore =
        files.readFile(join(journalName, manifestBeforeFileName), maximumManifestBytes);
    decodePetManifest(manifestBefore); // proves the saved bytes are a manifest; value unused

    // Every backup and every way in is checked before the first thing moves, so a tampered
    // journal leaves the pet exactly as it is.
    const std::string actionBackup = join(journalName, actionBackupFolderName);
    const std::string videoBackup = join(journalName, videoBackupFolderName);
    // With hadVideo false a video backup is not looked for and counts as missing.
    Kind actionBackupKind = files.kindOf(actionBackup);
    Kind videoBackupKind = record.hadVideo ? files.kindOf(videoBackup) : Kind::missing;
    // A missing backup is normal: the swap may have ended before that move, or an earlier rollback
    // has already put the folder back. An entry that is there must be a real folder.
    for (Kind kind : {actionBackupKind, videoBackupKind}) {
        if (kind != Kind::missing && kind != Kind::directory) {
            throw PetPackImportError::unsafeContents();
        }
    }
    // The returned kinds do not matter here. The calls are made for the exception they throw when
    // a link or a non-folder lies on the way.
    kindBeneath(files, locations->action);
    kindBeneath(files, locations->video);

    // A backup proves that the old frames were moved out, so whatever holds their place now is new
    // and can go. Without a backup the old frames are still there, and clearing the path would
    // destroy them.
    if (actionBackupKind == Kind::directory) {
        files.removeAll("rollback.clear-action", locations->action);
        files.createDirectories("rollback.create-action-parent", parentOf(locations->action));
        files.rename("rollback.restore-action", actionBackup, locations->action);
    }
    if (!record.hadVideo) {
        files.removeAll("rollback.clear-video", locations->video);
        // An unset optional does not equal false, so only a record that states the folder was
        // absent leads to its removal, and then only if it is empty.
        if (record.customVideosFolderExisted == false) {
            files.removeEmptyDirectory("rollback.remove-custom-videos", customVideosFolder);
        }
    } else if (videoBackupKind == Kind::directory) {
        files.removeAll("rollback.clear-video", locations->video);
        files.createDirectories("rollback.create-video-parent", parentOf(locations->video));
        files.rename("rollback.restore-video", videoBackup, locations->video);
    }
    // The old manifest returns after the folders it describes. If the process ends before this,
    // the journal is still there and the next run repeats the step.
    files.writeFileAtomically("rollback.write-manifest", "manifest.json", manifestBefore,
                              journalName);
    validateForJournal(root);
    retireJournal(files, journalName, "rollback");
}

} // namespace velvo
