#pragma once

// A small pet directory built at test time: an idle action and a "wave" action whose frames lie
// in their own folders, a member the system does not model, and entry members beside frames
// and fps.

#include "library/pet_record.h"

#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace velvo::testing {

// Writes an opaque PNG of the given size.
void writeFramePng(const std::filesystem::path& file, int width = 32, int height = 32,
                   unsigned colour = 0xff3366cc);

// Creates the pet in `directory` and returns its record.
PetRecord makeSamplePet(const std::filesystem::path& directory);

nlohmann::json readJson(const std::filesystem::path& file);
void writeJson(const std::filesystem::path& file, const nlohmann::json& value);
std::string readBytes(const std::filesystem::path& file);

// Every file below a folder by its relative path, with its bytes.
std::map<std::string, std::string> treeContents(const std::filesystem::path& folder);

} // namespace velvo::testing
