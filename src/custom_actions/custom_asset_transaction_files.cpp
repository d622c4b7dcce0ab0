/*
 * Carries out file-system steps inside one pet directory, holding it open as a descriptor and
 * resolving slash-separated relative paths from there. Each path is split into parts, its folder
 * is opened without following links, and the last part is then handled through that folder's
 * descriptor, so a link is reported or refused instead of followed. Steps that change names sync
 * the folders concerned before returning, so a caller can rely on one step being on disk before it
 * starts the next. Failures are thrown as std::system_error. Each changing step first calls an
 * optional hook with the caller's point name, and a hook that throws stops the step there.
 */
#include "custom_actions/custom_asset_transaction_files.h"

#include "library/beneath_path_checks.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velvo {

namespace {

// Sole owner of a file descriptor, closed on destruction; -1 means it holds none. Declaring the
// moves rules out copies, so no descriptor is closed twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // Swapping hands the old descriptor to the right-hand object, which closes it when it dies.
    // With a temporary on the right, as in "current = Fd(next)", that happens at the end of the
    // statement.
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// The error arrives by value, so errno is read before the strings are built and their allocations
// cannot change it. The generic category lets kindOf and removeAll compare the code with std::errc
// values.
[[noreturn]] void fail(int error, std::string_view operation, std::string_view relative) {
    throw std::system_error(error, std::generic_category(),
                            std::string(operation) + " " + std::string(relative));
}

// Empty parts and "." are dropped, so "/a//./b" gives "a" and "b", still below the root despite
// the leading slash. An empty path gives no parts, which stands for the pet directory itself. ".."
// is refused with EINVAL, since it could climb out of the root.
std::vector<std::string> components(std::string_view relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // For "a/b" (size 3) start runs 0, 2, 4 and the loop ends. Setting end to the size when no
    // slash is left is what makes start pass the size.
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) {
            end = relative.size();
        }
        std::string_view part = relative.substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (part == "..") {
                fail(EINVAL, "resolve", relative);
            }
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

// The folder `parts[0..count)` below `root`, opened without following links.
Fd openFolder(int root, const std::vector<std::string>& parts, std::size_t count,
              std::string_view relative) {
    int error = 0;
    Fd folder(openFolderBeneath(root, parts, count, error));
    if (folder.get() < 0) {
        fail(error, "open", relative);
    }
    return folder;
}

// The last part of a path as a name inside its opened parent folder. Whether that entry exists, or
// what it is, has not been looked at.
struct Leaf {
    Fd parent;
    std::string name;
};

// "action-backup/x" opens "action-backup" and keeps "x"; a single part such as "manifest.json" has
// the root as parent. A path without parts is refused, so the pet directory itself can never be
// the entry that is written, renamed or removed.
Leaf openLeaf(int root, std::string_view relative) {
    std::vector<std::string> parts = components(relative);
    if (parts.empty()) {
        fail(EINVAL, "resolve", relative);
    }
    Fd parent = openFolder(root, parts, parts.size() - 1, relative);
    return {.parent = std::move(parent), .name = parts.back()};
}

// Makes added, renamed or removed entries of the folder durable; syncing a file does not by itself
// secure its name in the folder.
void syncFolder(int fd) {
    // Some file systems cannot sync folders; that is not a failure of ours.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        throw std::system_error(errno, std::generic_category(), "fsync folder");
    }
}

std::string randomSuffix() {
    // Fresh from the kernel every time: a generator's state would be shared with a forked
    // child, which would then pick the very names its parent picks next.
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        // The fallback yields one unsigned int, so the upper digits may all be zero. A clash of
        // names is still caught, because the temporary file is created with O_EXCL.
        value = std::random_device{}();
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Sixteen digits of four bits use up the 64-bit value, lowest digit first: a value ending in
    // 2f starts the text with "f2".
    for (int index = 0; index < 16; ++index) {
        text.push_back(digits[value & 15]);
        value >>= 4;
    }
    return text;
}

// Returns the names in directory order, without "." and "..". The list is complete before the
// caller acts, so removeTree can delete entries without disturbing a running listing.
std::vector<std::string> listNames(int folderFd, std::string_view relative) {
    // closedir closes the descriptor it was given, so the stream gets a duplicate and the caller's
    // stays open. Duplicates share one read position, hence the rewind below; without it a second
    // listing of the same descriptor would start at the end.
    int listingFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (listingFd < 0) {
        fail(errno, "list", relative);
    }
    DIR* folder = ::fdopendir(listingFd);
    if (folder == nullptr) {
        int error = errno;
        ::close(listingFd);
        fail(error, "list", relative);
    }
    ::rewinddir(folder);
    std::vector<std::string> names;
    while (true) {
        // readdir returns null both at the end and on an error; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        dirent* entry = ::readdir(folder);
        if (entry == nullptr) {
            int error = errno;
            ::closedir(folder);
            if (error != 0) {
                fail(error, "list", relative);
            }
            return names;
        }
        std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
}

// Removes `name` inside `parentFd` and everything below it, never following a link.
void removeTree(int parentFd, const std::string& name, std::string_view relative,
                const std::function<void()>& afterFirstRemoval) {
    // An entry that is already gone counts as removed, so a removal cut short can be repeated. The
    // type is taken from the entry itself, so a link is unlinked and its target left alone.
    struct stat status {};
    if (::fstatat(parentFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return;
        }
        fail(errno, "remove", relative);
    }
    if (S_ISDIR(status.st_mode)) {
        Fd folder(
            ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() < 0) {
            fail(errno, "remove", relative);
        }
        // Children go first because AT_REMOVEDIR only removes an empty folder.
        for (const std::string& child : listNames(folder.get(), relative)) {
            removeTree(folder.get(), child, relative, afterFirstRemoval);
        }
        if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            fail(errno, "remove", relative);
        }
    } else if (::unlinkat(parentFd, name.c_str(), 0) != 0 && errno != ENOENT) {
        fail(errno, "remove", relative);
    }
    // Called after each removed entry, deepest first; it is the callback passed by removeAll that
    // acts only once.
    afterFirstRemoval();
}

// Syncs the contents before the folder that lists them, at each level. Only folders and regular
// files are accepted: a link fails with ELOOP, anything else with EINVAL.
void syncTreeAt(int folderFd, std::string_view relative) {
    for (const std::string& name : listNames(folderFd, relative)) {
        struct stat status {};
        if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            fail(errno, "sync", relative);
        }
        if (S_ISLNK(status.st_mode)) {
            fail(ELOOP, "sync", relative);
        }
        if (S_ISDIR(status.st_mode)) {
            Fd child(
                ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.get() < 0) {
                fail(errno, "sync", relative);
            }
            syncTreeAt(child.get(), relative);
        } else if (S_ISREG(status.st_mode)) {
            Fd file(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (file.get() < 0 || ::fsync(file.get()) != 0) {
                fail(errno, "sync", relative);
            }
        } else {
            fail(EINVAL, "sync", relative);
        }
    }
    syncFolder(folderFd);
}

} // namespace

CustomAssetTransactionFiles::CustomAssetTransactionFiles(const std::filesystem::path& petDirectory,
                                                         FaultHook hook)
    : petDirectory_(petDirectory), hook_(std::move(hook)) {
    // The descriptor stays open for the object's lifetime, and later paths are resolved from it
    // and not from the path text, so they keep reaching the same folder even if it is renamed.
    root_ = ::open(petDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_ < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + petDirectory.string());
    }
}

CustomAssetTransactionFiles::~CustomAssetTransactionFiles() {
    if (root_ >= 0) {
        ::close(root_);
    }
}

void CustomAssetTransactionFiles::fault(std::string_view point) const {
    if (hook_) {
        hook_(point);
    }
}

// Reports a link as such, without looking at its target. A missing parent folder also means
// missing, while any other failure to open the parent is thrown, so it is not mistaken for
// absence.
CustomAssetTransactionFiles::Kind
CustomAssetTransactionFiles::kindOf(std::string_view relative) const {
    std::vector<std::string> parts = components(relative);
    if (parts.empty()) {
        return Kind::directory;
    }
    Fd parent(-1);
    try {
        parent = openFolder(root_, parts, parts.size() - 1, relative);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) {
            return Kind::missing;
        }
        throw;
    }
    struct stat status {};
    if (::fstatat(parent.get(), parts.back().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return Kind::missing;
        }
        fail(errno, "inspect", relative);
    }
    if (S_ISLNK(status.st_mode)) {
        return Kind::symbolicLink;
    }
    if (S_ISDIR(status.st_mode)) {
        return Kind::directory;
    }
    return S_ISREG(status.st_mode) ? Kind::regularFile : Kind::other;
}

std::string CustomAssetTransactionFiles::readFile(std::string_view relative,
                                                  std::size_t maxBytes) const {
    Leaf leaf = openLeaf(root_, relative);
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; the fstat check then
    // refuses whatever is not a regular file. Checking the open descriptor, not the name, ensures
    // the file checked is the file read.
    Fd file(::openat(leaf.parent.get(), leaf.name.c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        fail(errno, "open", relative);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        fail(errno, "open", relative);
    }
    if (!S_ISREG(status.st_mode)) {
        fail(EINVAL, "open", relative);
    }
    std::string bytes;
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno, "read", relative);
        }
        if (got == 0) {
            return bytes;
        }
        // Checked before appending, so the result never exceeds maxBytes: with a limit of 9, a
        // 9-byte file is returned and a 10-byte one fails with EFBIG.
        if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
            fail(EFBIG, "read", relative);
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

std::vector<std::string> CustomAssetTransactionFiles::list(std::string_view relative) const {
    std::vector<std::string> parts = components(relative);
    Fd folder = openFolder(root_, parts, parts.size(), relative);
    return listNames(folder.get(), relative);
}

// Walks down one part at a time, creating what is missing and accepting folders already there. A
// failure midway leaves the folders made so far.
void CustomAssetTransactionFiles::createDirectories(std::string_view point,
                                                    std::string_view relative) {
    fault(point);
    std::vector<std::string> parts = components(relative);
    // Starts from a duplicate, since current closes its descriptor at each step and root_ must
    // stay open.
    Fd current(::fcntl(root_, F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0) {
        fail(errno, "create", relative);
    }
    for (const std::string& part : parts) {
        if (::mkdirat(current.get(), part.c_str(), 0755) == 0) {
            syncFolder(current.get());
        } else if (errno != EEXIST) {
            fail(errno, "create", relative);
        }
        int next =
            ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // EEXIST above also covers a file or link of that name. Opening either as a folder
            // gives ENOTDIR, which is reported as ELOOP.
            fail(errno == ENOTDIR ? ELOOP : errno, "create", relative);
        }
        current = Fd(next);
    }
}

// Unlike createDirectories, this needs an existing parent and fails with EEXIST when the name is
// taken.
void CustomAssetTransactionFiles::createDirectory(std::string_view point,
                                                  std::string_view relative) {
    fault(point);
    Leaf leaf = openLeaf(root_, relative);
    if (::mkdirat(leaf.parent.get(), leaf.name.c_str(), 0755) != 0) {
        fail(errno, "create", relative);
    }
    syncFolder(leaf.parent.get());
}

// Readers see either the old file or the complete new one, because the bytes are written and
// synced under a temporary name and then renamed over the target. The scratch folder must exist
// and be on the target's file system, or the rename fails. For a point "p" the hook is called with
// "p", "p.temp-written" and "p.renamed".
void CustomAssetTransactionFiles::writeFileAtomically(std::string_view point,
                                                      std::string_view relative,
                                                      std::string_view bytes,
                                                      std::string_view scratchFolder) {
    fault(point);
    Leaf target = openLeaf(root_, relative);
    std::vector<std::string> scratchParts = components(scratchFolder);
    Fd scratch = openFolder(root_, scratchParts, scratchParts.size(), scratchFolder);
    std::string temporary = "." + target.name + ".velvo-" + randomSuffix();
    Fd file(::openat(scratch.get(), temporary.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0) {
        fail(errno, "write", relative);
    }
    auto discard = [&] { ::unlinkat(scratch.get(), temporary.c_str(), 0); };
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t put = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Saved first, because the unlink in discard may overwrite errno.
            int error = errno;
            discard();
            fail(error, "write", relative);
        }
        written += static_cast<std::size_t>(put);
    }
    // Must come before the rename; otherwise a crash could leave the final name on a file whose
    // bytes never reached the disk.
    if (::fsync(file.get()) != 0) {
        int error = errno;
        discard();
        fail(error, "write", relative);
    }
    file = Fd();
    try {
        fault(std::string(point) + ".temp-written");
    } catch (...) {
        discard();
        throw;
    }
    if (::renameat(scratch.get(), temporary.c_str(), target.parent.get(), target.name.c_str()) !=
        0) {
        int error = errno;
        discard();
        fail(error, "write", relative);
    }
    // In place but not yet durable: a failure from here on leaves the new file there.
    fault(std::string(point) + ".renamed");
    syncFolder(target.parent.get());
}

void CustomAssetTransactionFiles::rename(std::string_view point, std::string_view from,
                                         std::string_view to) {
    fault(point);
    Leaf source = openLeaf(root_, from);
    Leaf target = openLeaf(root_, to);
    // Never replace what is there: a move onto an existing entry is a fault of the journal.
    if (::renameat2(source.parent.get(), source.name.c_str(), target.parent.get(),
                    target.name.c_str(), RENAME_NOREPLACE) != 0) {
        // EINVAL is the answer of a file system that does not support RENAME_NOREPLACE. The target
        // is then looked up separately, and an existing one gives the same EEXIST.
        if (errno != EINVAL) {
            fail(errno, "rename", from);
        }
        struct stat status {};
        if (::fstatat(target.parent.get(), target.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) ==
            0) {
            fail(EEXIST, "rename", to);
        }
        if (::renameat(source.parent.get(), source.name.c_str(), target.parent.get(),
                       target.name.c_str()) != 0) {
            fail(errno, "rename", from);
        }
    }
    // The new name is synced before the old one's removal, so the entry is on disk in its new
    // place first.
    syncFolder(target.parent.get());
    syncFolder(source.parent.get());
}

void CustomAssetTransactionFiles::removeAll(std::string_view point, std::string_view relative) {
    fault(point);
    Leaf leaf{.parent = Fd(), .name = {}};
    try {
        leaf = openLeaf(root_, relative);
    } catch (const std::system_error& error) {
        // A missing parent means there is nothing to remove, so repeating a finished removal
        // succeeds.
        if (error.code() == std::errc::no_such_file_or_directory) {
            return;
        }
        throw;
    }
    bool first = true;
    std::string partly = std::string(point) + ".partly-removed";
    removeTree(leaf.parent.get(), leaf.name, relative, [&] {
        // exchange returns true only on the first call, so the hook sees the tree once with a
        // single entry gone, however many follow.
        if (std::exchange(first, false)) {
            fault(partly);
        }
    });
    syncFolder(leaf.parent.get());
}

// Leaves a folder with contents in place and treats a missing one as done. The kernel's own
// refusal serves as the emptiness test, and POSIX allows either ENOTEMPTY or EEXIST for it. A
// missing parent, unlike in removeAll, is an error.
void CustomAssetTransactionFiles::removeEmptyDirectory(std::string_view point,
                                                       std::string_view relative) {
    fault(point);
    Leaf leaf = openLeaf(root_, relative);
    if (::unlinkat(leaf.parent.get(), leaf.name.c_str(), AT_REMOVEDIR) == 0) {
        syncFolder(leaf.parent.get());
    } else if (errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST) {
        fail(errno, "remove", relative);
    }
}

// The path must name a folder, as it is opened as one; an empty path syncs the whole pet
// directory.
void CustomAssetTransactionFiles::syncTree(std::string_view point, std::string_view relative) {
    fault(point);
    std::vector<std::string> parts = components(relative);
    Fd folder = openFolder(root_, parts, parts.size(), relative);
    syncTreeAt(folder.get(), relative);
}

} // namespace velvo
