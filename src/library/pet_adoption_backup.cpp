/*
 * Keeps the on-disk bookkeeping that lets a pet replacement survive a crash. The note's path is
 * derived from the backup's, so either name leads to the other and no further state is stored. The
 * note is written before any folder moves and removed after the backup has gone or been put back.
 * Recovery therefore reads the stage reached from three facts alone: whether the backup exists,
 * what its note names, and whether that pet's directory exists.
 */
#include "library/pet_adoption_backup.h"

#include "platform/files.h"

#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <set>
#include <stdio.h>
#include <sys/stat.h>

namespace velvo {

namespace {

constexpr std::size_t noteMaximumBytes = 64 * 1024;

// The id is joined to the pets directory as a single component: a slash could lead elsewhere, an
// empty id would name the directory itself, and a leading dot covers "..", "." and the backups'
// own names.
bool isUsablePetID(const std::string& id) {
    return !id.empty() && !id.starts_with('.') && id.find('/') == std::string::npos &&
           id.find('\0') == std::string::npos;
}

// Any failure but ENOENT counts as existing, so an unreadable entry never passes for a missing one
// and costs a backup its note. A dangling link exists too.
bool existsWithoutFollowing(const std::filesystem::path& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

} // namespace

bool isReplacementBackupName(std::string_view name) {
    return name.starts_with(replacementBackupPrefix) && !isReplacementNoteName(name);
}

bool isReplacementNoteName(std::string_view name) {
    return name.starts_with(replacementBackupPrefix) && name.ends_with(replacementNoteSuffix) &&
           name.size() > replacementBackupPrefix.size() + replacementNoteSuffix.size();
}

std::string newReplacementBackupName() {
    return std::string(replacementBackupPrefix) +
           QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

std::filesystem::path replacementNotePath(const std::filesystem::path& backup) {
    std::filesystem::path note = backup;
    // Appends to the file name itself; /= would put the note inside the backup.
    note += replacementNoteSuffix;
    return note;
}

void writeReplacementNote(const std::filesystem::path& backup, const std::string& targetID) {
    const nlohmann::json note = {{"target", targetID}};
    platform::writeFileAtomically(replacementNotePath(backup), note.dump(), 0600);
}

std::optional<std::string> readReplacementNote(const std::filesystem::path& backup) {
    auto bytes = platform::readRegularFile(replacementNotePath(backup), noteMaximumBytes);
    if (!bytes) {
        return std::nullopt;
    }
    // With exceptions off, malformed JSON yields a discarded value, which fails the object test
    // below.
    const auto note = nlohmann::json::parse(*bytes, nullptr, false);
    if (!note.is_object()) {
        return std::nullopt;
    }
    auto target = note.find("target");
    if (target == note.end() || !target->is_string()) {
        return std::nullopt;
    }
    std::string id = target->get<std::string>();
    if (!isUsablePetID(id)) {
        return std::nullopt;
    }
    return id;
}

void discardReplacementBackup(const std::filesystem::path& backup) {
    std::error_code ignored;
    std::filesystem::remove_all(backup, ignored);
    if (!existsWithoutFollowing(backup)) {
        std::filesystem::remove(replacementNotePath(backup), ignored);
    }
}

bool recoverInterruptedReplacements(const std::filesystem::path& petsDirectory,
                                    const std::vector<std::string>& leftoverNames) {
    // A backup and its note collapse into one entry: ".update-a" and ".update-a.target" both give
    // ".update-a".
    std::set<std::string> backups;
    for (const std::string& name : leftoverNames) {
        if (isReplacementNoteName(name)) {
            backups.insert(name.substr(0, name.size() - replacementNoteSuffix.size()));
        } else if (isReplacementBackupName(name)) {
            backups.insert(name);
        }
    }
    bool restored = false;
    for (const std::string& name : backups) {
        const std::filesystem::path backup = petsDirectory / name;
        if (!existsWithoutFollowing(backup)) {
            std::error_code ignored;
            std::filesystem::remove(replacementNotePath(backup), ignored);
            continue;
        }
        const std::optional<std::string> targetID = readReplacementNote(backup);
        if (!targetID || !platform::isDirectoryNotSymlink(backup)) {
            continue;
        }
        const std::filesystem::path target = petsDirectory / *targetID;
        // The EINVAL fallback can replace an existing entry, so it relies on this check.
        if (!existsWithoutFollowing(target)) {
            // The crash came between moving the pet aside and putting the new one in its place.
            if (renameat2(AT_FDCWD, backup.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
                    0 ||
                (errno == EINVAL && rename(backup.c_str(), target.c_str()) == 0)) {
                try {
                    platform::fsyncDirectory(petsDirectory);
                } catch (...) {
                    // The rename is done; only its durability is left to the file system.
                }
                // Reached only after a successful rename; otherwise backup and note both stay for
                // a later call.
                std::error_code ignored;
                std::filesystem::remove(replacementNotePath(backup), ignored);
                restored = true;
            }
            continue;
        }
        discardReplacementBackup(backup);
    }
    return restored;
}

} // namespace velvo
