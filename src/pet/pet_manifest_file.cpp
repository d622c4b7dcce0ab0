#include "pet/pet_manifest_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velvo {

namespace {

[[noreturn]] void failWithErrno(int error) {
    throw ManifestReadError(std::error_code(error, std::generic_category()), std::strerror(error));
}

[[noreturn]] void failNotRegular() {
    throw ManifestReadError(std::make_error_code(std::errc::invalid_argument), "不是普通文件");
}

[[noreturn]] void failTooLarge(std::size_t maxBytes) {
    throw ManifestReadError(std::make_error_code(std::errc::file_too_large),
                            "文件超过 " + std::to_string(maxBytes / (1024 * 1024)) + " MiB 的上限");
}

struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

} // namespace

std::string readManifestFile(const std::filesystem::path& file, FinalSymlink finalSymlink,
                             std::size_t maxBytes) {
    // The entry's type is looked at before it is opened: opening a FIFO, even without waiting,
    // would release a writer blocked on it, and opening a device can act on the device.
    struct stat entry {};
    const int looked = finalSymlink == FinalSymlink::refuse ? ::lstat(file.c_str(), &entry)
                                                            : ::stat(file.c_str(), &entry);
    if (looked != 0) {
        failWithErrno(errno);
    }
    if (!S_ISREG(entry.st_mode)) {
        failNotRegular();
    }
    // O_NONBLOCK keeps the open of a FIFO put there since from waiting for a writer; it is
    // refused below.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (finalSymlink == FinalSymlink::refuse) {
        flags |= O_NOFOLLOW;
    }
    int fd = ::open(file.c_str(), flags);
    if (fd < 0) {
        // A refused final link is reported as what it is, not as a link loop.
        if (errno == ELOOP && finalSymlink == FinalSymlink::refuse) {
            failNotRegular();
        }
        failWithErrno(errno);
    }
    FileCloser closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        failWithErrno(errno);
    }
    // Also when the entry was replaced between the look and the open.
    if (!S_ISREG(status.st_mode) || status.st_dev != entry.st_dev ||
        status.st_ino != entry.st_ino) {
        failNotRegular();
    }
    if (static_cast<std::uint64_t>(status.st_size) > maxBytes) {
        failTooLarge(maxBytes);
    }
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t filled = 0;
    // Read to the end even if the file grew meanwhile, but never past the cap.
    while (true) {
        if (filled == bytes.size()) {
            if (bytes.size() > maxBytes) {
                failTooLarge(maxBytes);
            }
            bytes.resize(bytes.size() + 4096);
        }
        ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            failWithErrno(errno);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    if (filled > maxBytes) {
        failTooLarge(maxBytes);
    }
    bytes.resize(filled);
    return bytes;
}

PetManifest loadPetManifest(const std::filesystem::path& petDirectory) {
    return decodePetManifest(readManifestBytes(petDirectory / "manifest.json"));
}

} // namespace velvo
