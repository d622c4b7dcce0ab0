/*
 * Opens the archive once and judges it through that one descriptor: first the kind and size of the
 * file, then three zipinfo runs and a direct read of the central directory. preflightPetPack wraps
 * the descriptor in two callables, and checkPetPackListings drives them without knowing where the
 * results come from. The entry count of the summary ties the steps together, since listed names,
 * stored names and type lines must each match it. Both callables hold the descriptor by reference,
 * so it has to stay open until the check returns.
 */
#include "library/petpack_archive_preflight.h"

#include "library/pet_pack_import_error.h"
#include "library/petpack_archive_command.h"
#include "library/petpack_archive_limits.h"
#include "library/petpack_archive_listing.h"
#include "library/petpack_archive_path.h"
#include "library/zip_central_directory.h"
#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace velvo {

namespace {

using namespace std::chrono_literals;

const std::string kZipInfo = "/usr/bin/zipinfo";
constexpr auto kListingTimeout = 15s;

// zipinfo reads the archive through the descriptor checked here: every run sees the same file,
// and nothing in the archive's own path (wildcards, a leading dash) can change what it reads.
constexpr int kArchiveDescriptorInTool = 3;
const std::string kArchiveInTool = "/dev/fd/" + std::to_string(kArchiveDescriptorInTool);

// The path given to the tool names descriptor 3, so this relies on runArchiveCommand handing the
// one listed descriptor to the child under that number.
ArchiveCommandResult list(const platform::FileDescriptor& archive, const char* option,
                          std::int64_t cap) {
    return runArchiveCommand(kZipInfo, {option, kArchiveInTool}, kListingTimeout, cap,
                             {archive.get()});
}

// The names of the archive's central directory, read from the same descriptor.
std::vector<std::string> storedNames(const platform::FileDescriptor& archive,
                                     std::uint64_t fileSize) {
    std::vector<std::string> names;
    try {
        // The bounds go along so that a count outside them is refused before memory is reserved or
        // an entry is read.
        ZipCentralDirectory directory = readZipCentralDirectory(
            archive.get(), fileSize, static_cast<std::uint64_t>(kPetPackMinimumEntryCount),
            static_cast<std::uint64_t>(kPetPackMaximumEntryCount));
        names.reserve(directory.entries.size());
        for (ZipCentralEntry& entry : directory.entries) {
            names.push_back(std::move(entry.name));
        }
    } catch (const ZipCentralDirectoryError&) {
        // Turns the reader's own error into the import error that the PetPackStoredNames contract
        // promises.
        throw PetPackImportError::archiveListingFailed("读取归档路径列表");
    }
    return names;
}

} // namespace

void preflightPetPack(const std::filesystem::path& archivePath) {
    // Opened without following a final symbolic link and without waiting on a named pipe.
    platform::FileDescriptor archive(
        ::open(archivePath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    // A link makes the open itself fail, while a pipe or a folder opens and is only caught by the
    // file type. The descriptor is tested first, so fstat never runs on a failed open.
    if (archive.get() < 0 || ::fstat(archive.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw PetPackImportError::archiveListingFailed("不是普通文件");
    }
    if (status.st_size > kPetPackMaximumArchiveBytes) {
        throw PetPackImportError::archiveTooLarge();
    }

    checkPetPackListings(
        [&archive](const char* option, std::int64_t cap) { return list(archive, option, cap); },
        [&archive, size = static_cast<std::uint64_t>(status.st_size)] {
            return storedNames(archive, size);
        });
}

void checkPetPackListings(const PetPackListingRun& list, const PetPackStoredNames& storedNames) {
    ArchiveCommandResult summaryRun = list("-t", kPetPackSummaryOutputCap);
    if (summaryRun.exitStatus != 0) {
        throw PetPackImportError::archiveListingFailed("读取归档摘要");
    }
    std::optional<PetPackSummary> summary = parsePetPackSummary(summaryRun.output);
    if (!summary) {
        throw PetPackImportError::archiveListingUnparsable();
    }
    // Only upper limits are tested here, because the parser already gives nothing for a count
    // below 1 or a negative total. A value equal to its limit passes.
    if (summary->entryCount > kPetPackMaximumEntryCount) {
        throw PetPackImportError::archiveTooManyEntries();
    }
    if (summary->uncompressedBytes > kPetPackMaximumUncompressedBytes) {
        throw PetPackImportError::archiveTooLarge();
    }

    ArchiveCommandResult nameRun = list("-1", kPetPackListingOutputCap);
    if (nameRun.exitStatus != 0) {
        throw PetPackImportError::archiveListingFailed("读取归档路径列表");
    }
    // The names are views into nameRun.output, which must stay alive and unchanged until the loop
    // below is done.
    std::vector<std::string_view> names = splitPetPackNameListing(nameRun.output);
    if (static_cast<std::int64_t>(names.size()) != summary->entryCount) {
        throw PetPackImportError::archiveListingMismatch();
    }
    // The stored name is what extraction creates; the listed one is what the tool saw.
    const std::vector<std::string> stored = storedNames();
    // Equal lengths are what allow one index to serve both lists in the loop.
    if (stored.size() != names.size()) {
        throw PetPackImportError::archiveListingMismatch();
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The stored name goes first. One with a control character may look harmless in the
        // listing's caret form, yet it fails here in its raw form.
        for (std::string_view name : {std::string_view(stored[i]), names[i]}) {
            if (!isSafeArchivePath(name)) {
                throw PetPackImportError::archiveUnsafePath(std::string(name));
            }
        }
    }

    ArchiveCommandResult typeRun = list("-l", kPetPackListingOutputCap);
    if (typeRun.exitStatus != 0) {
        throw PetPackImportError::archiveListingFailed("读取归档条目类型");
    }
    std::vector<std::string_view> entries = petPackEntryTypeLines(typeRun.output);
    if (static_cast<std::int64_t>(entries.size()) != summary->entryCount) {
        throw PetPackImportError::archiveListingMismatch();
    }
    for (std::string_view entry : entries) {
        // front() is valid because petPackEntryTypeLines keeps only non-empty lines. That function
        // also keeps types such as "l", so a symbolic link counts as an entry above and is refused
        // here for its type.
        if (entry.front() != '-' && entry.front() != 'd') {
            throw PetPackImportError::archiveEntryTypeInvalid();
        }
    }
}

} // namespace velvo
