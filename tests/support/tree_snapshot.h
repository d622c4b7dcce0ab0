// What a folder holds, for comparing it before and after an operation.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace velvo::testing {

// Path below the folder → "dir", "file <sha-256>" or "link <target>". The custom-action work
// folders are left out: they are no part of what a swap promises to keep or change.
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot snapshotTree(const std::filesystem::path& directory);

// Every regular file below the folder by its relative path, with its bytes.
std::map<std::string, std::string> treeContents(const std::filesystem::path& folder);

} // namespace velvo::testing
