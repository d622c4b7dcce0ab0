#include "custom_actions/custom_asset_transaction_lock.h"

#include "library/internal_entry_names.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace velvo {

namespace {

// The lock file, opened without following a link; -1 with errno set on failure.
int openLockFile(const std::filesystem::path& petDirectory) {
    int folder = ::open(petDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return -1;
    }
    const std::string name(customTransactionLockFileName);
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | flags, 0600);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        fd = ::openat(folder, name.c_str(), O_RDONLY | flags);
    }
    int error = errno;
    ::close(folder);
    if (fd < 0) {
        errno = error;
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

} // namespace

CustomTransactionPetLock
CustomTransactionPetLock::acquire(const std::filesystem::path& petDirectory) {
    int fd = openLockFile(petDirectory);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "open custom transaction lock");
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "lock custom transactions");
        }
    }
    return CustomTransactionPetLock(fd);
}

std::optional<CustomTransactionPetLock>
CustomTransactionPetLock::tryAcquire(const std::filesystem::path& petDirectory, Attempt& attempt) {
    int fd = openLockFile(petDirectory);
    if (fd < 0) {
        // Only a lock that no swap could have taken either counts as unavailable; any other
        // failure (out of descriptors...) is treated as busy, so a live swap is never touched.
        int error = errno;
        bool noSwapCouldLock = error == EROFS || error == EACCES || error == EINVAL ||
                               error == ELOOP || error == ENOENT || error == ENOTDIR;
        attempt = noSwapCouldLock ? Attempt::unavailable : Attempt::busy;
        return std::nullopt;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        ::close(fd);
        attempt = (error == ENOLCK || error == EINVAL) ? Attempt::unavailable : Attempt::busy;
        return std::nullopt;
    }
    attempt = Attempt::acquired;
    return CustomTransactionPetLock(fd);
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
