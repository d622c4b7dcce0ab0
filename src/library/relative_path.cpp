/*
 * Compares paths as text: both are first brought to one spelling, then one is tested as a prefix
 * of the other.
 */
#include "library/relative_path.h"

namespace velvo {

std::filesystem::path standardizedPath(const std::filesystem::path& path) {
    std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::absolute(path);
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::optional<std::string> relativePath(const std::filesystem::path& file,
                                        const std::filesystem::path& directory) {
    std::string filePath = standardizedPath(file).string();
    std::string directoryPath = standardizedPath(directory).string();
    // The closing slash keeps "/a/pets2/x" from counting as inside "/a/pets". The root already
    // ends in one.
    std::string prefix = directoryPath == "/" ? directoryPath : directoryPath + "/";
    if (filePath.size() <= prefix.size() || !filePath.starts_with(prefix)) {
        return std::nullopt;
    }
    return filePath.substr(prefix.size());
}

} // namespace velvo
