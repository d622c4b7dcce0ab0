/*
 * Copies a folder tree, or one movie that is already open, into entries that must not exist yet.
 * Both ways share one byte loop that works on descriptors, so the file that was inspected after
 * opening is the file that is read. Data reaches the disk before the names that lead to it: each
 * file is synced, then the folder around it, then the parent of the whole copy. A failed step
 * throws with its errno and leaves what was already written in place, so removing a partial copy
 * is up to the caller.
 */
#include "custom_actions/action_replacement_files.h"

#include "platform/file_descriptor.h"
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velvo {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

using Descriptor = platform::FileDescriptor;

// Copies everything readable from `from` to `to`, at most `limit` bytes; false when there was
// more.
bool copyBytes(int from, int to, std::uintmax_t limit, const fs::path& destination) {
    std::vector<char> buffer(1 << 20);
    std::uintmax_t total = 0;
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            fail("cannot read", destination, errno);
        }
        if (got == 0) {
            return true;
        }
        // The total counts the chunk before it is written. With a limit of 10, a file of exactly
        // 10 bytes passes, while a first chunk of 12 returns false with none of it written.
        total += static_cast<std::uintmax_t>(got);
        if (total > limit) {
            return false;
        }
        ssize_t written = 0;
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped. A
        // result of 0 becomes EIO, or the loop could spin forever.
        while (written < got) {
            const ssize_t n =
                ::write(to, buffer.data() + written, static_cast<std::size_t>(got - written));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                fail("cannot write", destination, n < 0 ? errno : EIO);
            }
            written += n;
        }
    }
}

void copyRegularFile(const fs::path& source, const fs::path& destination) {
    // O_NOFOLLOW refuses a link put here after copyTree's lstat, and the type is checked again on
    // the opened file.
    Descriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0) {
        fail("cannot open", source, errno);
    }
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) {
        fail("cannot inspect", source, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        fail("not a regular file", source, EINVAL);
    }
    Descriptor out(
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0) {
        fail("cannot create", destination, errno);
    }
    copyBytes(in.get(), out.get(), UINTMAX_MAX, destination);
    if (::fsync(out.get()) != 0) {
        fail("cannot sync", destination, errno);
    }
    // Some file systems report a delayed write error only at close, so its result counts too.
    if (!out.close()) {
        fail("cannot write", destination, errno);
    }
}

void copyTree(const fs::path& source, const fs::path& destination) {
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0) {
        fail("cannot inspect", source, errno);
    }
    if (S_ISREG(info.st_mode)) {
        copyRegularFile(source, destination);
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        fail("neither a folder nor a regular file", source, EINVAL);
    }
    // An existing destination fails with EEXIST, so a copy never merges into an older folder.
    if (::mkdir(destination.c_str(), 0755) != 0) {
        fail("cannot create", destination, errno);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
        copyTree(entry.path(), destination / entry.path().filename());
    }
    platform::fsyncDirectory(destination);
}

} // namespace

void copyFolderDurably(const fs::path& source, const fs::path& destination) {
    if (!platform::isDirectoryNotSymlink(source)) {
        fail("not a folder", source, ENOTDIR);
    }
    copyTree(source, destination);
    // The name of the new top folder lives in its parent, which copyTree does not sync.
    platform::fsyncDirectory(destination.parent_path());
}

CheckedMovieFile::CheckedMovieFile(const fs::path& movie, std::uintmax_t maximumBytes)
    : maximumBytes_(maximumBytes) {
    // O_NONBLOCK keeps the open from waiting when the path is a pipe without a writer.
    descriptor_ = ::open(movie.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor_ < 0) {
        return;
    }
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0 || !S_ISREG(info.st_mode)) {
        return;
    }
    // The early returns above leave problem_ at its initial value, unreadable. A file of exactly
    // maximumBytes is accepted.
    problem_ = static_cast<std::uintmax_t>(info.st_size) > maximumBytes ? Problem::tooLarge
                                                                        : Problem::none;
}

CheckedMovieFile::~CheckedMovieFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

void CheckedMovieFile::copyTo(const fs::path& destination) const {
    // Whoever reads through descriptor() moves the same file offset, so the copy must rewind
    // first.
    if (problem_ != Problem::none || ::lseek(descriptor_, 0, SEEK_SET) != 0) {
        fail("cannot read the movie", destination, EIO);
    }
    Descriptor out(
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0) {
        fail("cannot create", destination, errno);
    }
    if (!copyBytes(descriptor_, out.get(), maximumBytes_, destination)) {
        fail("the movie grew past its limit", destination, EFBIG);
    }
    if (::fsync(out.get()) != 0) {
        fail("cannot sync", destination, errno);
    }
    if (!out.close()) {
        fail("cannot write", destination, errno);
    }
    platform::fsyncDirectory(destination.parent_path());
}

} // namespace velvo
