// Small pet directories built at test time: a manifest.json and tiny PNG frames.
#pragma once

#include "support/test_files.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace velvo::testing {

struct PetSpec {
    std::optional<std::string> name = "Mochi";
    std::optional<std::string> characterID = std::nullopt;
    std::optional<std::string> schemaVersion = std::nullopt;
    int idleFrames = 2;
    bool picture = false;
};

// The manifest of `spec`: an idle action whose frames are idle/0000.png and so on.
nlohmann::json manifestFor(const PetSpec& spec);

// Writes a whole pet (manifest, frames, optional pet.png) into `directory`, creating it.
std::filesystem::path writePet(const std::filesystem::path& directory, const PetSpec& spec = {});

// The "name" of the manifest in `directory`, or none when it cannot be read.
std::optional<std::string> manifestName(const std::filesystem::path& directory);

// Whether every frame the manifest lists is a file of the directory.
bool hasEveryFrame(const std::filesystem::path& directory);

// The modification time of a file or folder, in nanoseconds; moved on demand so a stamp changes
// even on a file system with coarse times.
std::int64_t modificationTime(const std::filesystem::path& path);
void shiftModificationTime(const std::filesystem::path& path, int seconds);

} // namespace velvo::testing
