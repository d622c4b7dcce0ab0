// Reading a pet directory's manifest.json from disk: a regular file (no symbolic link, FIFO or
// device) of bounded size, then decoded.
#pragma once

#include "pet/pet_manifest.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace velvo {

// Large enough for the pack budgets (thousands of frame paths), small enough to read whole.
inline constexpr std::size_t maximumManifestBytes = 8 * 1024 * 1024;

// The bytes of the file; throws std::system_error (no such file, not a regular file, too
// large, unreadable) whose description names the file by its last path component.
std::string readManifestBytes(const std::filesystem::path& manifestFile,
                              std::size_t maxBytes = maximumManifestBytes);

// readManifestBytes of petDirectory/"manifest.json", decoded; throws std::system_error or
// ManifestDecodingError, both described by describeManifestDecodingFailure.
PetManifest loadPetManifest(const std::filesystem::path& petDirectory);

} // namespace velvo
