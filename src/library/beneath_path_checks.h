// Checks of a relative path below a trusted folder, walked one component at a time with
// O_NOFOLLOW so that no symbolic link on the way is followed.
#pragma once

#include <filesystem>
#include <string_view>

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

// What `relative` (lexically inside `root`) names, reached without following any link: every
// component before the last must be a real folder, else `blocked` (a file or an
// unreadable folder on the way; `linkOnTheWay` for a link). The last component is reported as
// it is, a link as a link.
BeneathEntry entryBeneath(const std::filesystem::path& root, std::string_view relative);

} // namespace velvo
