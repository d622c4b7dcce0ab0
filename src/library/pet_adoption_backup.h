#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velvo {

// A replacement keeps the replaced pet aside in a hidden sibling ".update-" + lower-case UUID.
// Before the first rename it writes the backup's note, the same name + ".target", naming the pet
// being replaced: after a crash the note says where the backup belongs.
inline constexpr std::string_view replacementBackupPrefix = ".update-";
inline constexpr std::string_view replacementNoteSuffix = ".target";

// Backups, their notes, and either.
bool isReplacementBackupName(std::string_view name);
bool isReplacementNoteName(std::string_view name);
inline bool isReplacementLeftoverName(std::string_view name) {
    return name.starts_with(replacementBackupPrefix);
}

// ".update-" + a fresh lower-case UUID.
std::string newReplacementBackupName();

std::filesystem::path replacementNotePath(const std::filesystem::path& backup);
// Writes the note durably; throws std::system_error.
void writeReplacementNote(const std::filesystem::path& backup, const std::string& targetID);
// The pet id a note names; absent when the note is missing, unreadable or not a usable id.
std::optional<std::string> readReplacementNote(const std::filesystem::path& backup);

// Removes the backup and, once the backup is gone, its note. Errors are ignored: a backup that
// could not be removed keeps its note for the next try.
void discardReplacementBackup(const std::filesystem::path& backup);

// Puts right what an interrupted replacement left in the pets directory: a backup whose pet is
// missing is renamed back into its place; a backup whose pet is there again is obsolete and
// removed; a note without a backup is removed. A backup without a readable note is left alone
// (nothing says where it belongs). Returns true when a pet directory was restored. The caller
// makes sure no replacement is running meanwhile (the library cache lock).
bool recoverInterruptedReplacements(const std::filesystem::path& petsDirectory,
                                    const std::vector<std::string>& leftoverNames);

} // namespace velvo
