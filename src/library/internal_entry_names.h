// Names of the entries a pet directory holds for the custom-action journal. They are never pet
// content: the validator does not look inside them, and nothing from an archive or the account
// service may carry them.
#pragma once

#include <array>
#include <string_view>

namespace velvo {

inline constexpr std::string_view customTransactionPrefix = ".custom-transaction-";
inline constexpr std::string_view customPreparingPrefix = ".custom-preparing-";
inline constexpr std::string_view rescuedCustomBackupPrefix = ".custom-rescued-";
// Private work folders of replace and restore, and the refresh folders of an account update.
inline constexpr std::string_view customWorkPrefix = ".custom-work-";
inline constexpr std::string_view originalRefreshPrefix = ".original-refresh-";

// The prefixes whose top-level entries belong to the journal.
inline constexpr std::array<std::string_view, 3> internalCustomTransactionPrefixes{
    customTransactionPrefix, customPreparingPrefix, rescuedCustomBackupPrefix};

// Every prefix the system uses for entries of its own inside a pet directory; a path from
// outside (archive entry, account file index) whose first component carries one is refused.
inline constexpr std::array<std::string_view, 5> reservedPetEntryPrefixes{
    customTransactionPrefix, customPreparingPrefix, rescuedCustomBackupPrefix, customWorkPrefix,
    originalRefreshPrefix};

// True when the first non-empty "/"-separated component of `relativePath` begins with one of
// the three journal prefixes (case-sensitive). The empty path and "/" are not internal.
bool isInternalCustomTransactionPath(std::string_view relativePath);

// Like isInternalCustomTransactionPath, over all reserved prefixes.
bool isReservedPetEntryPath(std::string_view relativePath);

} // namespace velvo
