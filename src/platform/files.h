#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// File helpers that keep what the system writes whole and what it reads within bounds.

namespace velvo::platform {

// Writes through a temporary file in the same folder (O_CREAT|O_EXCL|O_NOFOLLOW, random name),
// fsync, rename over the target, fsync the folder. The target is replaced whole or not at all;
// the temporary file is removed on failure. The mode is filtered by the umask as usual.
// Throws std::system_error.
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         mode_t mode = 0644);
// Throws std::system_error; a file system that cannot sync folders is not an error.
void fsyncDirectory(const std::filesystem::path& directory);
// The whole file when it is a regular file (not followed through a final symbolic link) of at
// most maxBytes; absent otherwise or when it cannot be read.
std::optional<std::string> readRegularFile(const std::filesystem::path& file, std::size_t maxBytes);
bool isRegularFileNotSymlink(const std::filesystem::path& path);
bool isDirectoryNotSymlink(const std::filesystem::path& path);

// A fresh folder only the user can enter (mkdtemp, 0700) under $TMPDIR or /tmp, named from the
// prefix and a random suffix. Removed with its contents on destruction unless released.
class PrivateTemporaryDirectory {
public:
    // Throws std::system_error.
    explicit PrivateTemporaryDirectory(std::string_view prefix = "velvo-");
    ~PrivateTemporaryDirectory();
    PrivateTemporaryDirectory(PrivateTemporaryDirectory&& other) noexcept;
    PrivateTemporaryDirectory& operator=(PrivateTemporaryDirectory&& other) noexcept;
    PrivateTemporaryDirectory(const PrivateTemporaryDirectory&) = delete;
    PrivateTemporaryDirectory& operator=(const PrivateTemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Keeps the folder; returns its path.
    std::filesystem::path release();

private:
    std::filesystem::path path_;
    bool owned_ = false;
};

// True when root/relative names something strictly inside root: relative is not absolute,
// ".." never climbs to or above root and the path does not end at root itself, and no
// component below root that exists is a symbolic link (each is lstat-ed in the order the kernel
// would walk them; an existing component followed by more must be a directory). Components that
// do not exist yet are allowed. root itself is trusted as given.
bool isBeneathWithoutSymlinks(const std::filesystem::path& root,
                              const std::filesystem::path& relative);

} // namespace velvo::platform
