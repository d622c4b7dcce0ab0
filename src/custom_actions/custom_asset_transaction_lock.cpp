#include "custom_actions/custom_asset_transaction_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace velvo {

namespace {

// The pet directory itself (a link naming it is followed, as everywhere the caller names the
// pet); -1 with errno set on failure.
int openPetDirectory(const std::filesystem::path& petDirectory) {
    return ::open(petDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The file system refuses an flock on a directory (rather than someone holding it).
bool cannotLockDirectories(int error) {
    return error == EBADF || error == ENOLCK || error == EINVAL || error == EOPNOTSUPP;
}

// Whether the path still names the directory whose descriptor was locked. An update swaps a new
// folder in under the same name while a waiter sleeps on the old one's lock; a lock held on the
// folder that was swapped out guards nothing.
bool pathStillNamesLockedDirectory(int fd, const std::filesystem::path& petDirectory) {
    struct stat locked {};
    struct stat named {};
    return ::fstat(fd, &locked) == 0 && ::stat(petDirectory.c_str(), &named) == 0 &&
           locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
}

// Folders are swapped rarely; a file system whose descriptor and path never agree on the
// identity must not keep a locker going round for ever, so after this many the lock is kept.
constexpr int folderSwapRetries = 16;

} // namespace

CustomTransactionPetLock
CustomTransactionPetLock::acquire(const std::filesystem::path& petDirectory) {
    for (int retry = 0;; ++retry) {
        int fd = openPetDirectory(petDirectory);
        if (fd < 0) {
            throw std::system_error(errno, std::generic_category(), petDirectory.string());
        }
        bool locked = true;
        while (::flock(fd, LOCK_EX) != 0) {
            if (cannotLockDirectories(errno)) {
                locked = false;
                break;
            }
            if (errno != EINTR) {
                int error = errno;
                ::close(fd);
                throw std::system_error(error, std::generic_category(), petDirectory.string());
            }
        }
        if (!locked || retry == folderSwapRetries ||
            pathStillNamesLockedDirectory(fd, petDirectory)) {
            return CustomTransactionPetLock(fd);
        }
        // The folder was replaced while this waited: lock the one the name gives now.
        ::close(fd);
    }
}

std::optional<CustomTransactionPetLock>
CustomTransactionPetLock::tryAcquire(const std::filesystem::path& petDirectory, Attempt& attempt) {
    for (int retry = 0;; ++retry) {
        int fd = openPetDirectory(petDirectory);
        if (fd < 0) {
            // Only a directory that no swap could have locked either counts as unavailable; any
            // other failure (out of descriptors...) is treated as busy, so a live swap is never
            // touched.
            int error = errno;
            bool noSwapCouldLock =
                error == EACCES || error == ELOOP || error == ENOENT || error == ENOTDIR;
            attempt = noSwapCouldLock ? Attempt::unavailable : Attempt::busy;
            return std::nullopt;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            ::close(fd);
            attempt = cannotLockDirectories(error) ? Attempt::unavailable : Attempt::busy;
            return std::nullopt;
        }
        if (retry == folderSwapRetries || pathStillNamesLockedDirectory(fd, petDirectory)) {
            attempt = Attempt::acquired;
            return CustomTransactionPetLock(fd);
        }
        // Swapped between the open and the lock: try the folder the name gives now.
        ::close(fd);
    }
}

CustomTransactionPetLock::CustomTransactionPetLock(CustomTransactionPetLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

CustomTransactionPetLock&
CustomTransactionPetLock::operator=(CustomTransactionPetLock&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
}

CustomTransactionPetLock::~CustomTransactionPetLock() {
    if (fd_ >= 0) {
        ::close(fd_); // closing the only descriptor releases the flock
    }
}

} // namespace velvo
