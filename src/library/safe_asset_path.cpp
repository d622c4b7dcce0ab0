#include "library/safe_asset_path.h"

#include "library/relative_path.h"

#include <system_error>

namespace velvo {

std::optional<std::filesystem::path> safeAssetURL(std::string_view relativePath,
                                                  const std::filesystem::path& root) {
    if (relativePath.empty() || relativePath.front() == '/' || relativePath.front() == '~') {
        return std::nullopt;
    }
    // The system ends a path at a NUL byte: the file checked would not be the file touched.
    if (relativePath.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::filesystem::path base = standardizedPath(root);
    std::filesystem::path candidate = standardizedPath(base / std::filesystem::path(relativePath));
    if (!velvo::relativePath(candidate, base)) {
        return std::nullopt;
    }
    return candidate;
}

void removeItemIgnoringErrors(const std::filesystem::path& path) noexcept {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

} // namespace velvo
