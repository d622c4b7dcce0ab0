/*
 * Creates uniquely named folders, marks each as in use through a locked file inside, and clears
 * away those left behind. Both factories end in claim, which makes and locks that file; the object
 * then keeps the descriptor open until its destructor. The sweep tests the same lock from outside:
 * getting it means the holder is gone.
 */
#include "custom_actions/video_work_folder.h"

#include "platform/files.h"

#include <QUuid>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velvo {

namespace fs = std::filesystem;

namespace {

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

} // namespace

// Takes over a folder that was just created. O_EXCL makes an already present lock file an error,
// and on failure the folder is removed before throwing.
VideoWorkFolder VideoWorkFolder::claim(fs::path path) {
    const fs::path lockFile = path / lockFileName;
    const int descriptor =
        ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0 || ::flock(descriptor, LOCK_EX) != 0) {
        // Saved first, because close and the removal can overwrite errno.
        const int error = errno;
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        removeQuietly(path);
        throw std::system_error(error, std::generic_category(),
                                "cannot claim work folder " + path.string());
    }
    return VideoWorkFolder(std::move(path), descriptor);
}

VideoWorkFolder VideoWorkFolder::temporary(std::string_view prefix) {
    platform::PrivateTemporaryDirectory created(prefix);
    return claim(created.release());
}

VideoWorkFolder VideoWorkFolder::inside(const fs::path& parent, std::string_view prefix) {
    for (;;) {
        const std::string uuid =
            QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        fs::path path = parent / (std::string(prefix) + uuid);
        if (::mkdir(path.c_str(), 0700) == 0) {
            return claim(std::move(path));
        }
        // A name already taken is never adopted; the loop tries again with a new UUID.
        if (errno != EEXIST) {
            // Named by the folder that refused it: the work folder itself never came to be.
            throw fs::filesystem_error("cannot create a work folder in", parent,
                                       std::error_code(errno, std::generic_category()));
        }
    }
}

VideoWorkFolder::VideoWorkFolder(VideoWorkFolder&& other) noexcept
    : path_(std::move(other.path_)), lockDescriptor_(other.lockDescriptor_) {
    // Leaves the source with nothing to remove or close, so its destructor cannot delete the
    // folder now owned here.
    other.path_.clear();
    other.lockDescriptor_ = -1;
}

VideoWorkFolder::~VideoWorkFolder() {
    if (!path_.empty()) {
        // Removed while the lock is still held, so a concurrent sweep that finds the lock file
        // sees it as in use.
        removeQuietly(path_);
    }
    if (lockDescriptor_ >= 0) {
        ::close(lockDescriptor_);
    }
}

void sweepAbandonedWorkFolders(const fs::path& parent, std::string_view prefix,
                               std::chrono::seconds lockless) {
    std::error_code error;
    fs::directory_iterator entries(parent, error);
    if (error) {
        return;
    }
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        // A name equal to the bare prefix is skipped too.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::getuid()) {
            continue;
        }
        const fs::path lockFile = entry.path() / VideoWorkFolder::lockFileName;
        const int descriptor = ::open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0) {
            const int openError = errno;
            // The precise clock: a folder's time can run ahead of the coarse one time() reads.
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME, &now);
            // A new folder briefly has no lock file, so only age marks it as abandoned: with 600
            // seconds allowed, one last modified 600 seconds ago stays and one at 601 goes.
            if (openError == ENOENT && now.tv_sec - info.st_mtime > lockless.count()) {
                removeQuietly(entry.path());
            }
            continue;
        }
        // Does not wait. flock locks belong to the open file, so even a folder held by this same
        // process refuses this second descriptor.
        const bool abandoned = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
        if (abandoned) {
            // Held while removing, so that nobody takes the folder for live meanwhile.
            removeQuietly(entry.path());
        }
        ::close(descriptor);
    }
}

} // namespace velvo
