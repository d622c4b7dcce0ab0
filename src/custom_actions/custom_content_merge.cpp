/*
 * Copies a pet's local custom content from its installed folder into a staged update. The merge
 * takes the locks and runs recovery first, then scans the installed pet, copies whole folders and
 * rescued journals, and finally handles the custom actions one by one. The order matters: original
 * backups must be in the staged tree before they are refreshed, and each refresh must read the
 * update's frames before custom frames replace them. The staged manifest is written last, once
 * every frame folder it names is in place.
 */
#include "custom_actions/custom_content_merge.h"

#include "custom_actions/action_replacement.h"
#include "custom_actions/custom_transaction_recovery.h"
#include "library/internal_entry_names.h"
#include "library/pet_pack_import_error.h"
#include "library/safe_action_id.h"
#include "library/safe_asset_path.h"
#include "platform/files.h"
#include "platform/log.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <algorithm>
#include <mutex>

namespace velvo {

namespace {

namespace fs = std::filesystem;

bool isRealDirectory(const fs::path& path) {
    return platform::isDirectoryNotSymlink(path);
}

// A missing or unreadable directory gives an empty list, and an error part-way ends the loop with
// the entries found so far. A pet without "custom-videos" therefore simply has no custom actions.
std::vector<fs::path> listing(const fs::path& directory) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        entries.push_back(it->path());
    }
    return entries;
}

// Counts what a reader sees as characters, not bytes: "e" followed by a combining accent is one.
// The finder starts at position 0 and reports each later boundary, then -1, so an empty name gives
// 0.
std::size_t perceivedLength(const std::string& name) {
    const auto text = QString::fromStdString(name);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::size_t count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

// Composes to NFC, so an accented letter sorts alike whether stored as one code point or two. Used
// only as a sort key; the names themselves stay as found on disk.
std::string composed(const std::string& name) {
    return QString::fromStdString(name).normalized(QString::NormalizationForm_C).toStdString();
}

bool isCustomActionFolder(const fs::path& path) {
    const auto name = path.filename().string();
    return isRealDirectory(path) && isSafeActionID(name) && perceivedLength(name) >= 1 &&
           perceivedLength(name) <= 64;
}

std::optional<nlohmann::json> readManifest(const fs::path& file) {
    const auto bytes = platform::readRegularFile(file, 64 * 1024 * 1024);
    if (!bytes) {
        return std::nullopt;
    }
    // With exceptions turned off, malformed JSON gives a discarded value, which is not an object
    // and so ends in the same nullopt as a wrong shape.
    auto manifest = nlohmann::json::parse(*bytes, nullptr, false);
    if (!manifest.is_object() || !manifest.contains("animations") ||
        !manifest["animations"].is_object()) {
        return std::nullopt;
    }
    return manifest;
}

// The entry's frames when it is an object with a non-empty "frames" list of strings.
std::optional<std::vector<std::string>> framesOf(const nlohmann::json& entry) {
    if (!entry.is_object() || !entry.contains("frames") || !entry["frames"].is_array() ||
        entry["frames"].empty()) {
        return std::nullopt;
    }
    std::vector<std::string> frames;
    for (const auto& frame : entry["frames"]) {
        // One entry that is not a string rejects the whole list; skipping it would silently
        // shorten the animation.
        if (!frame.is_string()) {
            return std::nullopt;
        }
        frames.push_back(frame.get<std::string>());
    }
    return frames;
}

void copyTree(const fs::path& from, const fs::path& to) {
    // Links are copied as links, so nothing they point to is pulled in. No overwrite option is
    // given: a file already at the destination makes this throw, which is why callers clear the
    // destination or use a new one.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// Replaces rather than merges: whatever the update brought under this name is removed first.
void adopt(const fs::path& source, const fs::path& into, const std::string& name) {
    removeItemIgnoringErrors(into / name);
    copyTree(source, into / name);
}

void reach(const std::function<void(std::string_view)>& hook, std::string_view point) {
    // Calling an empty std::function would throw, and the hook is optional.
    if (hook) {
        hook(point);
    }
}

std::string joined(const std::vector<std::string>& names, std::string_view separator) {
    std::string text;
    for (const auto& name : names) {
        if (!text.empty()) {
            text += separator;
        }
        text += name;
    }
    return text;
}

} // namespace

CustomContentMergeBusyError::CustomContentMergeBusyError(const fs::path& installed)
    : std::runtime_error("a custom action of " + installed.filename().string() +
                         " is being changed") {}

void refreshOriginalActionBackup(const std::string& action,
                                 const std::optional<nlohmann::json>& stagedAnimation,
                                 const fs::path& dir,
                                 const std::function<void(std::string_view)>& hook) {
    const auto backup = dir / ".original-actions" / action;
    std::error_code existsError;
    if (!fs::exists(fs::symlink_status(backup, existsError))) {
        return;
    }
    std::optional<ActionAssetLocation> location;
    if (stagedAnimation) {
        // A failure to locate the frames is swallowed here and leaves `location` empty, so it is
        // handled below like an entry without frames.
        if (const auto frames = framesOf(*stagedAnimation)) {
            try {
                location = actionAssetLocation(*frames, dir);
            } catch (const std::exception&) {
            }
        }
    }
    if (!location || !isRealDirectory(location->directory)) {
        platform::systemLog("kept the previous original backup of action " + action +
                            ": the update has no usable frames for it");
        return;
    }
    // Built inside `dir` under a fresh unique name, so the finished backup can be put in place by
    // a rename instead of a second copy.
    const auto refresh =
        dir / (std::string(originalRefreshPrefix) +
               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
    try {
        reach(hook, "merge.refresh-original.create");
        fs::create_directories(refresh);
        reach(hook, "merge.refresh-original.copy-sprites");
        copyTree(location->directory, refresh / "sprites");
        reach(hook, "merge.refresh-original.write-entry");
        platform::writeFileAtomically(refresh / "animation.json", stagedAnimation->dump(2));
        // The previous backup stays until the new one is in place: it is moved aside, the new
        // one renamed in, and only then the old one removed.
        const auto aside = refresh.string() + "-previous";
        reach(hook, "merge.refresh-original.move-previous-aside");
        fs::rename(backup, aside);
        try {
            reach(hook, "merge.refresh-original.move-into-place");
            fs::rename(refresh, backup);
        } catch (...) {
            // Puts the previous backup back under its name before the outer handler logs the
            // failure.
            fs::rename(aside, backup);
            throw;
        }
        reach(hook, "merge.refresh-original.remove-previous");
        removeItemIgnoringErrors(aside);
    } catch (const std::exception& error) {
        platform::systemLog("unable to refresh the original backup of action " + action + ": " +
                            error.what());
    }
    // After a failure this clears the half-built copy; after success the folder has already been
    // renamed away and nothing is left under this name.
    removeItemIgnoringErrors(refresh);
}

std::optional<CustomTransactionPetLock> mergeLocalCustomContent(CustomAssetTransactionState& state,
                                                                const fs::path& installed,
                                                                const fs::path& staged) {
    // Held until this function returns, whereas the pet lock below outlives it in the returned
    // value.
    std::lock_guard recoveryGuard(state.customTransactionRecoveryLock);
    // A swap holding the pet may have moved its frames and video into its journal: copied now,
    // the custom action would be missing from the update, and the swap, finishing in the
    // replaced folder, would be lost with it.
    CustomTransactionPetLock::Attempt attempt;
    // Only `busy` stops the merge; `unavailable` goes on with an empty optional. If anything later
    // throws, the destructor releases the lock.
    std::optional<CustomTransactionPetLock> lock =
        CustomTransactionPetLock::tryAcquire(installed, attempt);
    if (attempt == CustomTransactionPetLock::Attempt::busy) {
        throw CustomContentMergeBusyError(installed);
    }
    const auto unrecovered = lock ? recoverInterruptedCustomTransactions(state, installed, *lock)
                                  : recoverInterruptedCustomTransactions(state, installed);
    const auto& hook = state.fileOperationHook;

    // Listed after the recovery pass, so journals it cleared away are not seen. Backups rescued by
    // an earlier update are gathered too, which carries them on through the next one.
    std::vector<fs::path> leftovers;
    for (const auto& entry : listing(installed)) {
        const auto name = entry.filename().string();
        if ((name.starts_with(customTransactionPrefix) ||
             name.starts_with(rescuedCustomBackupPrefix)) &&
            isRealDirectory(entry)) {
            leftovers.push_back(entry);
        }
    }
    std::vector<std::string> actions;
    // The folder names under "custom-videos" decide which actions count as custom; their frames
    // are looked up later in the installed manifest.
    for (const auto& entry : listing(installed / "custom-videos")) {
        if (isCustomActionFolder(entry)) {
            actions.push_back(entry.filename().string());
        }
    }
    // Directory order is arbitrary; sorting makes the processing order, and so which conflict is
    // reported first, independent of it.
    std::ranges::sort(actions, [](const std::string& a, const std::string& b) {
        return composed(a) < composed(b);
    });
    const bool originals = isRealDirectory(installed / ".original-actions");
    if (actions.empty() && !originals && leftovers.empty()) {
        return lock;
    }

    // Copied whole, even when no folder inside qualified as a custom action.
    if (isRealDirectory(installed / "custom-videos")) {
        reach(hook, "merge.copy-custom-videos");
        adopt(installed / "custom-videos", staged, "custom-videos");
    }
    if (originals) {
        reach(hook, "merge.copy-original-actions");
        adopt(installed / ".original-actions", staged, ".original-actions");
    }

    long rescued = 0;
    for (const auto& leftover : leftovers) {
        const auto name = leftover.filename().string();
        // Only the prefix changes and the rest of the name is kept; a backup that was already
        // rescued keeps its full name.
        const auto rescuedName = name.starts_with(customTransactionPrefix)
                                     ? std::string(rescuedCustomBackupPrefix) +
                                           name.substr(customTransactionPrefix.size())
                                     : name;
        std::vector<std::string> kept;
        for (const char* part : {"action-backup", "video-backup"}) {
            if (isRealDirectory(leftover / part)) {
                kept.emplace_back(part);
            }
        }
        // Only the two backup folders are worth carrying; a leftover with neither is not copied,
        // and anything else inside a journal is left behind.
        if (kept.empty()) {
            platform::systemLog("dropped empty leftover transaction " + name + " of " +
                                installed.filename().string());
            continue;
        }
        reach(hook, "merge.rescue-leftover");
        removeItemIgnoringErrors(staged / rescuedName);
        fs::create_directories(staged / rescuedName);
        for (const auto& part : kept) {
            copyTree(leftover / part, staged / rescuedName / part);
        }
        // Counts leftovers, not parts: one holding both backups adds 1.
        ++rescued;
    }

    std::vector<std::string> keptActions;
    // With no custom actions neither manifest is read, so a pet with only original backups or
    // leftovers merges without touching the staged manifest.
    if (!actions.empty()) {
        const auto installedManifest = readManifest(installed / "manifest.json");
        if (!installedManifest) {
            throw PetPackImportError::invalidManifest(
                "本机宠物的 manifest.json 读不出来，无法保留已自定义的动作");
        }
        auto stagedManifest = readManifest(staged / "manifest.json");
        if (!stagedManifest) {
            throw PetPackImportError::invalidManifest(
                "更新包的 manifest.json 读不出来，已放弃这次更新");
        }
        // A working copy that gains each custom entry as the loop goes, so the conflict check also
        // catches two custom actions sharing one frame folder.
        auto animations = (*stagedManifest)["animations"];
        for (const auto& action : actions) {
            const auto& installedAnimations = (*installedManifest)["animations"];
            // Indexing a const JSON object with an absent key is undefined, hence the test; the
            // null used instead has no frames and is refused just below.
            const auto entry = installedAnimations.contains(action) ? installedAnimations[action]
                                                                    : nlohmann::json();
            const auto frames = framesOf(entry);
            if (!frames) {
                throw PetPackImportError::invalidManifest("本机 manifest 里没有自定义动作「" +
                                                          action + "」的帧列表");
            }
            const auto location = actionAssetLocation(*frames, installed);
            // The slash limits the match to whole folder names: "frames/walk/" matches
            // "frames/walk/0.png" but not "frames/walk2/0.png".
            const auto prefix = location.relativeDirectory + "/";
            for (const auto& [other, otherEntry] : animations.items()) {
                // The update's own entry for this action is about to be replaced, so its frames
                // may lie in the same folder.
                if (other == action) {
                    continue;
                }
                if (const auto otherFrames = framesOf(otherEntry)) {
                    if (std::ranges::any_of(*otherFrames, [&](const std::string& frame) {
                            return frame.starts_with(prefix);
                        })) {
                        throw PetPackImportError::customContentConflict(action);
                    }
                }
            }
            // The folder comes from the installed manifest but is resolved against the staged
            // tree, so it has to be checked again there.
            const auto target = safeAssetURL(location.relativeDirectory, staged);
            if (!target) {
                throw PetPackImportError::unsafeContents();
            }
            // Must come before the removal below, which may delete the very frames this copies,
            // and before `animations[action]` is overwritten with the custom entry.
            refreshOriginalActionBackup(
                action,
                animations.contains(action) ? std::optional(animations[action]) : std::nullopt,
                staged, hook);
            reach(hook, "merge.copy-custom-frames");
            // Clearing the folder keeps update frames from mixing with custom ones: 8 custom
            // frames over 12 would otherwise leave strays or fail on equal names.
            removeItemIgnoringErrors(*target);
            fs::create_directories(target->parent_path());
            copyTree(location.directory, *target);
            // The whole installed entry is taken, not just its frames, and is added even if the
            // update no longer has this action.
            animations[action] = entry;
            keptActions.push_back(action);
        }
        (*stagedManifest)["animations"] = animations;
        // Written once, after the loop, so a throw for any action leaves the staged manifest as
        // the update delivered it.
        reach(hook, "merge.write-manifest");
        platform::writeFileAtomically(staged / "manifest.json", stagedManifest->dump(2));
    }
    platform::systemLog("petlink update kept local custom content of " +
                        installed.filename().string() + ": actions=[" + joined(keptActions, ", ") +
                        "] originals=" + (originals ? "yes" : "no") +
                        " rescued-backups=" + std::to_string(rescued) +
                        " unrecovered=" + std::to_string(unrecovered.size()));
    return lock;
}

} // namespace velvo
