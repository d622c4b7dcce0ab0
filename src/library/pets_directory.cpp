/*
 * Derives the pet locations purely by joining and splitting paths. A missing base folder travels
 * through as an absent result, so the calls can be chained without a test in between.
 */
#include "library/pets_directory.h"

#include "platform/paths.h"

namespace velvo {

std::optional<std::filesystem::path>
petsDirectoryIn(const std::filesystem::path& applicationSupportDirectory) {
    if (applicationSupportDirectory.empty()) {
        return std::nullopt;
    }
    return applicationSupportDirectory / "Velvo" / "pets";
}

std::optional<std::filesystem::path> petsDirectoryURL() {
    return petsDirectoryIn(platform::applicationSupportDirectory());
}

std::optional<std::filesystem::path>
petLibraryFileURL(const std::optional<std::filesystem::path>& petsDirectory,
                  std::string_view name) {
    if (!petsDirectory || petsDirectory->empty()) {
        return std::nullopt;
    }
    // A trailing separator would make the parent the pets directory itself.
    std::filesystem::path directory = *petsDirectory;
    // "/data/Velvo/pets/" becomes "/data/Velvo/pets", whose parent then takes the name. The second
    // condition stops at the root, which is its own parent.
    while (!directory.has_filename() && directory.has_relative_path()) {
        directory = directory.parent_path();
    }
    return directory.parent_path() / name;
}

} // namespace velvo
