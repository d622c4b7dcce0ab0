/*
 * Finds out what a relative path names by walking down from an open folder one descriptor at a
 * time, so each step is resolved against the folder actually opened before it. entryBeneath splits
 * the path, lets openFolderBeneath reach the parent of the last component, and then inspects that
 * last name without opening it. Failures on the way come back as an errno value, which
 * entryBeneath turns into its result.
 */
#include "library/beneath_path_checks.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velvo {

int openFolderBeneath(int rootDescriptor, const std::vector<std::string>& components,
                      std::size_t count, int& error) {
    // A duplicate, so the loop can close `current` at every step while the caller's descriptor
    // stays open.
    int current = ::fcntl(rootDescriptor, F_DUPFD_CLOEXEC, 0);
    if (current < 0) {
        error = errno;
        return -1;
    }
    for (std::size_t index = 0; index < count; ++index) {
        const char* name = components[index].c_str();
        int next = ::openat(current, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // Saved at once, because the fstatat below may overwrite errno.
            error = errno;
            // A link refused by O_NOFOLLOW|O_DIRECTORY reports ENOTDIR or ELOOP; ask what it is.
            struct stat status {};
            if (::fstatat(current, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(status.st_mode)) {
                error = ELOOP;
            }
            ::close(current);
            return -1;
        }
        ::close(current);
        current = next;
    }
    return current;
}

BeneathEntry entryBeneath(const std::filesystem::path& root, std::string_view relative) {
    std::vector<std::string> components;
    for (const auto& component : std::filesystem::path(relative)) {
        std::string text = component.string();
        // Drops the parts that name nothing: "/frames//./a.png" becomes "frames", "a.png".
        if (!text.empty() && text != "/" && text != ".") {
            components.push_back(std::move(text));
        }
    }
    if (components.empty()) {
        return BeneathEntry::blocked;
    }
    for (std::size_t index = 0; index + 1 < components.size(); ++index) {
        // openat would follow ".." upwards, so "a/../b" is blocked even when it would end inside
        // the root.
        if (components[index] == "..") {
            return BeneathEntry::blocked;
        }
    }
    // Opened without O_NOFOLLOW: the root itself may be a link, only the steps below it may not.
    int rootDescriptor = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootDescriptor < 0) {
        return BeneathEntry::blocked;
    }
    int error = 0;
    // Stops at the parent: for "frames/idle/0.png" it opens "frames", then "idle", and leaves
    // "0.png" to fstatat.
    int current = openFolderBeneath(rootDescriptor, components, components.size() - 1, error);
    ::close(rootDescriptor);
    if (current < 0) {
        if (error == ELOOP) {
            return BeneathEntry::linkOnTheWay;
        }
        return error == ENOENT ? BeneathEntry::missing : BeneathEntry::blocked;
    }
    struct stat status {};
    int result = ::fstatat(current, components.back().c_str(), &status, AT_SYMLINK_NOFOLLOW);
    // Kept before close, which may change errno.
    int statError = errno;
    ::close(current);
    if (result != 0) {
        return statError == ENOENT ? BeneathEntry::missing : BeneathEntry::blocked;
    }
    if (S_ISLNK(status.st_mode)) {
        return BeneathEntry::symbolicLink;
    }
    if (S_ISREG(status.st_mode)) {
        return BeneathEntry::regularFile;
    }
    if (S_ISDIR(status.st_mode)) {
        return BeneathEntry::directory;
    }
    return BeneathEntry::other;
}

} // namespace velvo
