// Files that a manifest names inside its pet directory (frames, scene pictures). A manifest is
// outside input: the path must stay inside the pet directory without passing a symbolic link
// and must name a regular file; a picture's size is checked before it is decoded.
#pragma once

#include <QImage>
#include <filesystem>
#include <optional>
#include <string_view>

namespace velvo {

// The largest width and height of a pet picture, the pet packs' own limit; nothing larger is
// ever decoded.
inline constexpr int maximumPetImageSide = 1024;

// The lexical rule: not empty, not absolute, no NUL byte, and the normalised path lies strictly
// inside the directory (not the directory itself, nothing above it).
bool isSafeRelativeAssetPath(std::string_view relativePath);

// petDirectory/relativePath when it passes the lexical rule, every component below the
// directory is no symbolic link, and it is a regular file; none otherwise.
std::optional<std::filesystem::path> petAssetFile(const std::filesystem::path& petDirectory,
                                                  std::string_view relativePath);

// The picture at petDirectory/relativePath, checked as petAssetFile does, whose header gives
// 1 to maximumSide pixels on each side; a null image otherwise or when it does not decode.
QImage loadPetAssetImage(const std::filesystem::path& petDirectory, std::string_view relativePath,
                         int maximumSide = maximumPetImageSide);

} // namespace velvo
