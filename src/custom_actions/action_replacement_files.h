// File steps of replace and restore that must survive a crash once they are done: copies are
// synced to disk before anything that depends on them is committed.
#pragma once

#include <filesystem>
#include <string>

namespace velvo {

// Copies the folder tree `source` to the new folder `destination` (which must not exist):
// folders and regular files only, never following a symbolic link (a link or any other kind
// of entry fails the copy), every file and folder synced. Throws
// std::filesystem::filesystem_error.
void copyFolderDurably(const std::filesystem::path& source,
                       const std::filesystem::path& destination);

// An open movie file, checked once: a regular file (after following links) of at most
// maximumBytes. The conversion and the copy read the same open file, so the checked file is the
// converted and copied one.
class CheckedMovieFile {
public:
    enum class Problem { none, unreadable, tooLarge };

    CheckedMovieFile(const std::filesystem::path& movie, std::uintmax_t maximumBytes);
    ~CheckedMovieFile();
    CheckedMovieFile(const CheckedMovieFile&) = delete;
    CheckedMovieFile& operator=(const CheckedMovieFile&) = delete;

    Problem problem() const { return problem_; }
    // The open, checked file, for readers that must see exactly it.
    int descriptor() const { return descriptor_; }
    // Copies the file whole into a new file, synced. Throws std::system_error, also when the
    // file grew past the limit meanwhile.
    void copyTo(const std::filesystem::path& destination) const;

private:
    int descriptor_ = -1;
    std::uintmax_t maximumBytes_ = 0;
    Problem problem_ = Problem::unreadable;
};

} // namespace velvo
