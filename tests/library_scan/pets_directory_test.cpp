/*
 * Checks where the pets directory lies and where the library's own files go, which is beside that
 * directory and not inside it.
 */
#include "library/pets_directory.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace velvo {
namespace {

namespace fs = std::filesystem;

TEST(PetsDirectoryTest, LiesInTheApplicationDataFolderOfTheUsersDataHome) {
    // XDG_DATA_HOME must be set when this runs, because a path cannot be built from a null
    // pointer.
    const fs::path dataHome = std::getenv("XDG_DATA_HOME");
    const bool existed = fs::exists(dataHome / "Velvo");
    EXPECT_EQ(petsDirectoryURL(), dataHome / "Velvo" / "pets");
    EXPECT_EQ(petLibraryIndexURL(petsDirectoryURL()), dataHome / "Velvo" / "library-index-v1.json");
    // Asking creates nothing.
    EXPECT_EQ(fs::exists(dataHome / "Velvo"), existed);
}

TEST(PetsDirectoryTest, FilesBesideThePetsDirectory) {
    EXPECT_EQ(petsDirectoryIn(""), std::nullopt);
    EXPECT_EQ(petsDirectoryIn("/data"), fs::path("/data/Velvo/pets"));
    EXPECT_EQ(petLibraryFileURL(fs::path("/data/Velvo/pets"), "pet-links-v1.json"),
              fs::path("/data/Velvo/pet-links-v1.json"));
    // With a trailing slash, parent_path alone would give /data/Velvo/pets, yet the file must
    // still land one level higher.
    EXPECT_EQ(petLibraryFileURL(fs::path("/data/Velvo/pets/"), "device-credential.json"),
              fs::path("/data/Velvo/device-credential.json"));
    EXPECT_EQ(petLibraryIndexURL(std::nullopt), std::nullopt);
    EXPECT_EQ(petLibraryIndexURL(fs::path()), std::nullopt);
}

} // namespace
} // namespace velvo
