// Lexical path rules shared by validation and the custom-action journal. Nothing here touches
// the file system (beyond making a relative path absolute against the working directory).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velvo {

// The absolute form of `path` with "." and ".." components resolved lexically and without a
// trailing "/" (the root stays "/"). Symbolic links are not resolved.
std::filesystem::path standardizedPath(const std::filesystem::path& path);

// The path of `file` below `directory`, without a leading "/", after standardising both; none
// when the file is not strictly inside the directory (the directory itself gives none).
std::optional<std::string> relativePath(const std::filesystem::path& file,
                                        const std::filesystem::path& directory);

} // namespace velvo
