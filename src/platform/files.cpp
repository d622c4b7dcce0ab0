/*
 * Writes files whole, reads them under a size cap, and checks paths without following their final
 * symbolic link. A write passes through a temporary file that takes the target's name only once
 * its bytes are synced, and then the folder is synced too. Reads open first and judge the open
 * descriptor. Writing, folder syncing and creating a temporary folder throw with the errno of the
 * failing call, while reads and checks answer with an absent value or false.
 * PrivateTemporaryDirectory ties a folder's removal to one owning object.
 */
#include "platform/files.h"

#include "platform/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace velvo::platform {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

std::string randomSuffix() {
    // The array holds 36 characters and a terminating zero, so sizeof is 37 and the highest index
    // picked is 35. Each thread has its own generator, which needs no lock.
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, sizeof(digits) - 2);
    std::string suffix(12, '0');
    for (char& c : suffix) {
        c = digits[pick(generator)];
    }
    return suffix;
}

// A write may take fewer bytes than offered, so the view shrinks by what was taken and the loop
// goes on. On false, errno still holds the reason for the caller.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A bare name such as "notes.txt" has an empty parent, which cannot be opened as a folder; "."
// stands in for it.
fs::path folderOf(const fs::path& file) {
    fs::path parent = file.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

} // namespace

void fsyncDirectory(const fs::path& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throwErrno(errno, "cannot open folder " + directory.string());
    }
    int result = ::fsync(fd);
    // Saved before the close, which may overwrite errno.
    int error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; the rename is then as durable as they allow.
    if (result != 0 && error != EINVAL && error != EROFS) {
        throwErrno(error, "cannot sync folder " + directory.string());
    }
}

void writeFileAtomically(const fs::path& file, std::string_view bytes, mode_t mode) {
    if (file.filename().empty()) {
        throwErrno(EINVAL, "no file name in " + file.string());
    }
    const fs::path folder = folderOf(file);
    // For "pets.json" the name is ".pets.json.tmp-" and twelve random characters. It sits beside
    // the target because rename cannot cross file systems.
    const std::string stem = "." + file.filename().string() + ".tmp-";
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = folder / (stem + randomSuffix());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // Only a name already taken is worth another try, up to 16 in all; other errors would just
        // repeat.
        if (fd < 0 && errno != EEXIST) {
            throwErrno(errno, "cannot create a temporary file beside " + file.string());
        }
    }
    if (fd < 0) {
        throwErrno(EEXIST, "cannot create a temporary file beside " + file.string());
    }
    // Callers pass errno as an argument, so it is read before close and unlink can change it.
    auto fail = [&](int error, const std::string& what) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temporary.c_str());
        throwErrno(error, what + " " + file.string());
    };
    if (!writeAll(fd, bytes)) {
        fail(errno, "cannot write");
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete contents.
    if (::fsync(fd) != 0) {
        fail(errno, "cannot sync");
    }
    int closed = ::close(fd);
    // Cleared even when the close failed, so that fail() does not close the same number twice.
    fd = -1;
    if (closed != 0) {
        fail(errno, "cannot close");
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        fail(errno, "cannot replace");
    }
    // The target is already replaced here, so an exception from this call leaves the new contents
    // in place.
    fsyncDirectory(folder);
}

std::optional<std::string> readRegularFile(const fs::path& file, std::size_t maxBytes) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused right after.
    FileDescriptor opened(
        ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!opened.valid()) {
        return std::nullopt;
    }
    const int fd = opened.get();
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    // An early refusal from the reported size. A size of zero goes on to the read, since some
    // system files report zero yet have contents.
    if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        return std::nullopt;
    }
    std::string bytes;
    // The file may grow while it is read: read at most one byte past the cap to notice.
    const std::size_t limit = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
    char buffer[65536];
    while (bytes.size() < limit) {
        std::size_t want = std::min(sizeof buffer, limit - bytes.size());
        ssize_t got = ::read(fd, buffer, want);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    if (bytes.size() > maxBytes) {
        return std::nullopt;
    }
    return bytes;
}

bool isRegularFileNotSymlink(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isDirectoryNotSymlink(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

PrivateTemporaryDirectory::PrivateTemporaryDirectory(std::string_view prefix) {
    fs::path base = "/tmp";
    // A relative TMPDIR is ignored, as the result would depend on the working directory.
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && tmpdir[0] == '/') {
        base = tmpdir;
    }
    std::string name(prefix);
    // A slash would point into another folder and a zero byte would cut the pattern short, so both
    // become dashes.
    for (char& c : name) {
        if (c == '/' || c == '\0') {
            c = '-';
        }
    }
    std::string pattern = (base / (name + "XXXXXX")).string();
    // mkdtemp overwrites the six X's in place, so the path is taken from the pattern afterwards.
    if (!::mkdtemp(pattern.data())) {
        throwErrno(errno, "cannot create a private temporary folder in " + base.string());
    }
    path_ = pattern;
    owned_ = true;
}

PrivateTemporaryDirectory::~PrivateTemporaryDirectory() {
    if (owned_) {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
}

PrivateTemporaryDirectory::PrivateTemporaryDirectory(PrivateTemporaryDirectory&& other) noexcept
    : path_(std::move(other.path_)), owned_(std::exchange(other.owned_, false)) {}

PrivateTemporaryDirectory&
PrivateTemporaryDirectory::operator=(PrivateTemporaryDirectory&& other) noexcept {
    // Without this test, a self-move would delete the folder the object still names.
    if (this != &other) {
        if (owned_) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
        path_ = std::move(other.path_);
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

fs::path PrivateTemporaryDirectory::release() {
    owned_ = false;
    return path_;
}

bool isBeneathWithoutSymlinks(const fs::path& root, const fs::path& relative) {
    if (relative.empty() || relative.has_root_name() || relative.has_root_directory()) {
        return false;
    }
    // Walk the components as the kernel would: every existing step is lstat-ed before it is
    // entered, so "a/../b" is only accepted when a is a real folder.
    fs::path current = root;
    // Depth counts the components below root: "a/b/../c" goes 1, 2, 1, 2 and passes, "a/.." ends
    // at 0 and "../a" drops to -1, so both are refused.
    int depth = 0;
    bool missing = false;
    for (const fs::path& part : relative) {
        const std::string& name = part.native();
        if (name.empty() || name == ".") {
            continue;
        }
        if (name.find('\0') != std::string::npos) {
            return false;
        }
        if (name == "..") {
            if (--depth < 0) {
                return false;
            }
            current = current.parent_path();
            continue;
        }
        if (!missing) {
            // The previous existing step is followed by this one, so it must be a folder.
            if (depth > 0 && !isDirectoryNotSymlink(current)) {
                return false;
            }
            struct stat info {};
            fs::path next = current / part;
            if (::lstat(next.c_str(), &info) != 0) {
                // Only a missing entry is tolerated; when lstat fails otherwise, for instance for
                // lack of permission, nothing is known about the step and the path is refused.
                if (errno != ENOENT) {
                    return false;
                }
                missing = true;
            } else if (S_ISLNK(info.st_mode)) {
                return false;
            }
        }
        current /= part;
        ++depth;
    }
    return depth > 0;
}

} // namespace velvo::platform
