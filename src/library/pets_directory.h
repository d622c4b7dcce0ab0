#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velvo {

inline constexpr std::string_view petLibraryIndexFileName = "library-index-v1.json";

// "Velvo/pets" inside the given Application Support folder; absent when there is none (an empty
// path). Creates nothing.
std::optional<std::filesystem::path>
petsDirectoryIn(const std::filesystem::path& applicationSupportDirectory);

// The pets directory of this user: $XDG_DATA_HOME/Velvo/pets (default ~/.local/share). Creates
// nothing.
std::optional<std::filesystem::path> petsDirectoryURL();

// A file of the application data folder, beside the pets directory; absent without one.
std::optional<std::filesystem::path>
petLibraryFileURL(const std::optional<std::filesystem::path>& petsDirectory, std::string_view name);

// The library index beside the pets directory.
inline std::optional<std::filesystem::path>
petLibraryIndexURL(const std::optional<std::filesystem::path>& petsDirectory) {
    return petLibraryFileURL(petsDirectory, petLibraryIndexFileName);
}

} // namespace velvo
