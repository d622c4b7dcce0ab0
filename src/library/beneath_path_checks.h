// Checks of a relative path below a trusted folder, walked one component at a time with
// O_NOFOLLOW so that no symbolic link on the way is followed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velvo {

enum class BeneathEntry {
    missing,
    regularFile,
    directory,
    symbolicLink,
    other,
    // A symbolic link before the last component.
    linkOnTheWay,
    // Any other component on the way that is not a readable folder.
    blocked,
};

// The folder reached from the open folder `rootDescriptor` through the first `count` of
// `components` (plain names: no "", "." or ".."), each step opened with O_NOFOLLOW so that no
// symbolic link is followed. Returns a new descriptor (a duplicate of the root for count 0), or
// -1 with `error` set: ELOOP when a step is a symbolic link, else the failed open's errno
// (ENOENT for a missing step, ENOTDIR for a file on the way).
int openFolderBeneath(int rootDescriptor, const std::vector<std::string>& components,
                      std::size_t count, int& error);

// What `relative` (lexically inside `root`) names, reached without following any link: every
// component before the last must be a real folder, else `blocked` (a file or an
// unreadable folder on the way; `linkOnTheWay` for a link). The last component is reported as
// it is, a link as a link.
BeneathEntry entryBeneath(const std::filesystem::path& root, std::string_view relative);

} // namespace velvo
