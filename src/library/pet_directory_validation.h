// The one validator of pet directories. Nothing is written, moved or cached; the caller keeps
// the directory still meanwhile.
#pragma once

#include "pet/pet_manifest.h"

#include <filesystem>

namespace velvo {

// Three strengths of checking serve three callers.
enum class PetDirectoryValidationMode {
    // The library scan: reads the manifest and looks at the first idle frame's file type only.
    quick,
    // Journal recovery: walks the whole tree for symbolic links, checks every frame path and
    // measures every image header against the budgets.
    full,
    // Adoption of a staged pet: full, and every image decoded and the schema version enforced.
    strict,
};

// Returns the manifest exactly as decoded. Throws PetPackImportError; in full and strict mode,
// when an entry's type cannot be read during the walk, the std::system_error of that read.
PetManifest validatePetDirectory(const std::filesystem::path& directory,
                                 PetDirectoryValidationMode mode);

// What the full-mode walk reports: the first symbolic link it met, or that it could not list
// a folder. Exposed so the walk's own rules can be tested on their own.
enum class PetDirectoryWalkResult { clean, foundSymbolicLink, walkFailed };

// Walks every entry below `directory` (hidden ones included) without following links, leaving
// out the top-level journal entries. Throws std::system_error when an entry's type cannot be
// read.
PetDirectoryWalkResult walkPetDirectoryForSymbolicLinks(const std::filesystem::path& directory);

} // namespace velvo
