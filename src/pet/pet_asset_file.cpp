/*
 * Resolves a manifest's path in stages, each reached only when the one before has passed: the text
 * of the path, then the file system, then the picture's header, and last the decoder. A refusal at
 * any stage gives an empty result without saying which stage it was.
 */
#include "pet/pet_asset_file.h"

#include "platform/files.h"
#include "platform/image_source.h"

namespace velvo {

bool isSafeRelativeAssetPath(std::string_view relativePath) {
    // System calls end a path at the first NUL, so the file opened could differ from the path
    // checked.
    if (relativePath.empty() || relativePath.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::filesystem::path relative(relativePath);
    if (relative.is_absolute() || relative.has_root_path()) {
        return false;
    }
    // Normalising resolves inner steps: "a/../b.png" becomes "b.png" and passes, "a/.." becomes
    // "." and is refused, and "a/../../b" becomes "../b".
    const std::filesystem::path normal = relative.lexically_normal();
    if (normal.empty() || normal == ".") {
        return false;
    }
    // In a normalised relative path any remaining ".." stands at the front, so the first component
    // decides.
    return *normal.begin() != "..";
}

std::optional<std::filesystem::path> petAssetFile(const std::filesystem::path& petDirectory,
                                                  std::string_view relativePath) {
    if (!isSafeRelativeAssetPath(relativePath)) {
        return std::nullopt;
    }
    const std::filesystem::path relative(relativePath);
    if (!platform::isBeneathWithoutSymlinks(petDirectory, relative)) {
        return std::nullopt;
    }
    std::filesystem::path file = petDirectory / relative;
    if (!platform::isRegularFileNotSymlink(file)) {
        return std::nullopt;
    }
    return file;
}

QImage loadPetAssetImage(const std::filesystem::path& petDirectory, std::string_view relativePath,
                         int maximumSide) {
    const auto file = petAssetFile(petDirectory, relativePath);
    if (!file) {
        return {};
    }
    const auto size = platform::imagePixelSize(*file);
    if (!size || size->width < 1 || size->height < 1 || size->width > maximumSide ||
        size->height > maximumSide) {
        return {};
    }
    QImage image = platform::decodeImage(*file);
    // A decoder must not hand back more than the header promised.
    if (!image.isNull() && (image.width() > maximumSide || image.height() > maximumSide)) {
        return {};
    }
    return image;
}

} // namespace velvo
