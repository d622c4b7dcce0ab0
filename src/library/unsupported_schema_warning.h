#pragma once

#include "pet/pet_manifest.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velvo {

// The library warning for an installed pet whose manifest declares a schema version this
// program does not support (logged once per call); none when the version is absent, blank or of
// major version 0. The pet stays usable.
std::optional<std::string> unsupportedSchemaWarning(const PetManifest& manifest,
                                                    const std::filesystem::path& petDirectory);

} // namespace velvo
