// The one rule by which a relative asset path is accepted inside a directory, and the quiet
// clean-up removal of temporary and staging items.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velvo {

// The standardised location of `relativePath` inside `root`: none for an empty path, a path
// that begins with "/" or "~", a path holding a NUL byte, and a path that does not resolve
// strictly below the root (the root itself included). Lexical only: symbolic links are not resolved
// here; callers that open the location check the way with isBeneathWithoutSymlinks or open it
// beneath a folder handle.
std::optional<std::filesystem::path> safeAssetURL(std::string_view relativePath,
                                                  const std::filesystem::path& root);

// Removes the file, link or folder (with its contents) at `path`; every error, a missing item
// included, is ignored. A symbolic link is removed as a link, never followed.
void removeItemIgnoringErrors(const std::filesystem::path& path) noexcept;

} // namespace velvo
