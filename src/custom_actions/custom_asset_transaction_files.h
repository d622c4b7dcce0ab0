// The file operations of the custom-action journal, all relative to one open pet directory.
//
// Every path is walked one component at a time with O_NOFOLLOW, so no symbolic link on the way
// is ever followed: a link where a folder is expected fails with ELOOP, and a link at the end
// is moved or removed as a link, never through. Every change is made durable (files fsynced
// before they are renamed into place, folders fsynced after entries are added, moved or
// removed), so what the journal records as done is on disk.
//
// Each changing operation first calls the fault hook with its point name; a few operations
// also call it at a named point inside them (".temp-written" after an atomic write's temporary
// file is on disk, ".renamed" once it has replaced the target and before the folder is synced,
// ".partly-removed" after the first entry of a folder tree is gone).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velvo {

class CustomAssetTransactionFiles {
public:
    using FaultHook = std::function<void(std::string_view point)>;

    enum class Kind { missing, directory, regularFile, symbolicLink, other };

    // Opens the pet directory (a link naming the directory itself is followed: the caller chose
    // it). Throws std::system_error.
    CustomAssetTransactionFiles(const std::filesystem::path& petDirectory, FaultHook hook = {});
    ~CustomAssetTransactionFiles();
    CustomAssetTransactionFiles(const CustomAssetTransactionFiles&) = delete;
    CustomAssetTransactionFiles& operator=(const CustomAssetTransactionFiles&) = delete;

    const std::filesystem::path& petDirectory() const { return petDirectory_; }
    int directoryDescriptor() const { return root_; }

    // What the last component is (a link is reported as a link). A missing component on the
    // way gives missing; a link or a file on the way throws std::system_error (ELOOP/ENOTDIR).
    Kind kindOf(std::string_view relative) const;

    // The whole regular file (not a link, not a FIFO) of at most maxBytes. Throws
    // std::system_error (EFBIG when larger, EINVAL when not a regular file).
    std::string readFile(std::string_view relative, std::size_t maxBytes) const;

    // The names directly inside a folder, "." and ".." left out, in listing order.
    std::vector<std::string> list(std::string_view relative) const;

    // Creates each missing folder on the way to `relative`; existing folders are kept.
    void createDirectories(std::string_view point, std::string_view relative);
    // Creates exactly one new folder; its parent must exist.
    void createDirectory(std::string_view point, std::string_view relative);

    // Writes `bytes` to a new file in `scratchFolder` (O_EXCL|O_NOFOLLOW), fsyncs it, renames
    // it over `relative` and fsyncs the target's folder. The scratch folder keeps a crash's
    // temporary file out of the pet's own folders.
    void writeFileAtomically(std::string_view point, std::string_view relative,
                             std::string_view bytes, std::string_view scratchFolder);

    // Renames `from` to `to`, which must not exist; fsyncs both folders.
    void rename(std::string_view point, std::string_view from, std::string_view to);

    // Removes a file, a link (not what it points to) or a whole folder tree; a missing item is
    // not an error. Fsyncs the parent.
    void removeAll(std::string_view point, std::string_view relative);

    // Removes a folder only when it is empty; a missing or non-empty folder is left as it is.
    void removeEmptyDirectory(std::string_view point, std::string_view relative);

    // Fsyncs every file and folder of a tree so that it may be committed; a symbolic link or a
    // special file inside fails with ELOOP/EINVAL.
    void syncTree(std::string_view point, std::string_view relative);

private:
    void fault(std::string_view point) const;

    std::filesystem::path petDirectory_;
    FaultHook hook_;
    int root_ = -1;
};

} // namespace velvo
