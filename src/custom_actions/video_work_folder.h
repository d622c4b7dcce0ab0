#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace velvo {

// A private work folder that shows it is in use for as long as this object lives: it holds an
// exclusive lock on a file inside, which the kernel drops when the process ends however it
// ends. A later sweep can therefore tell a folder abandoned by a crashed process from one that
// another operation, in this process or another, is still using. The folder is removed with
// everything in it when the object goes away.
class VideoWorkFolder {
public:
    // A new folder under the user's temporary folder ($TMPDIR, else /tmp), made with mkdtemp
    // (0700): prefix followed by a random suffix. Throws std::system_error.
    static VideoWorkFolder temporary(std::string_view prefix);
    // A new folder inside parent named prefix followed by a new upper-case UUID, mode 0700.
    // Throws std::filesystem::filesystem_error.
    static VideoWorkFolder inside(const std::filesystem::path& parent, std::string_view prefix);

    ~VideoWorkFolder();
    VideoWorkFolder(VideoWorkFolder&& other) noexcept;
    VideoWorkFolder& operator=(VideoWorkFolder&&) = delete;
    VideoWorkFolder(const VideoWorkFolder&) = delete;
    VideoWorkFolder& operator=(const VideoWorkFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // The name of the lock file inside every work folder.
    static constexpr std::string_view lockFileName = ".in-use";

private:
    VideoWorkFolder(std::filesystem::path path, int lockDescriptor)
        : path_(std::move(path)), lockDescriptor_(lockDescriptor) {}
    static VideoWorkFolder claim(std::filesystem::path path);

    std::filesystem::path path_;
    int lockDescriptor_ = -1;
};

// Removes the folders directly inside `parent` whose names begin with `prefix` and that were
// abandoned: real folders (not symbolic links) of this user whose lock nobody holds, or that
// never got their lock file and are older than `lockless`. Errors are ignored: a folder that
// cannot be examined or removed is left alone.
void sweepAbandonedWorkFolders(const std::filesystem::path& parent, std::string_view prefix,
                               std::chrono::seconds lockless = std::chrono::minutes(10));

} // namespace velvo
