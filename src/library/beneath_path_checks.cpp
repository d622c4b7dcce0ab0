#include "library/beneath_path_checks.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velvo {

BeneathEntry entryBeneath(const std::filesystem::path& root, std::string_view relative) {
    std::vector<std::string> components;
    for (const auto& component : std::filesystem::path(relative)) {
        std::string text = component.string();
        if (!text.empty() && text != "/" && text != ".") {
            components.push_back(std::move(text));
        }
    }
    if (components.empty()) {
        return BeneathEntry::blocked;
    }
    int current = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) {
        return BeneathEntry::blocked;
    }
    for (std::size_t index = 0; index + 1 < components.size(); ++index) {
        if (components[index] == "..") {
            ::close(current);
            return BeneathEntry::blocked;
        }
        int next = ::openat(current, components[index].c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int openError = errno;
        if (next < 0) {
            // A link refused by O_NOFOLLOW|O_DIRECTORY reports ENOTDIR or ELOOP; ask what it is.
            struct stat status {};
            bool isLink =
                ::fstatat(current, components[index].c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(status.st_mode);
            ::close(current);
            if (isLink) {
                return BeneathEntry::linkOnTheWay;
            }
            return openError == ENOENT ? BeneathEntry::missing : BeneathEntry::blocked;
        }
        ::close(current);
        current = next;
    }
    struct stat status {};
    int result = ::fstatat(current, components.back().c_str(), &status, AT_SYMLINK_NOFOLLOW);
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
