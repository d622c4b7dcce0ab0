// The two command-line modes, which change one action of a pet directory and end without any
// user interface:
//   <program> --replace-custom-video <pet directory> <action id> <video file>
//   <program> --restore-custom-action <pet directory> <action id>
// Anything else starts the application.
#pragma once

#include "library/pet_record.h"
#include "pet/pet_manifest.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velvo {

struct ReplaceCustomVideoCommand {
    std::string petDirectory;
    std::string actionID;
    std::string videoFile;
    bool operator==(const ReplaceCustomVideoCommand&) const = default;
};

struct RestoreCustomActionCommand {
    std::string petDirectory;
    std::string actionID;
    bool operator==(const RestoreCustomActionCommand&) const = default;
};

using CommandLineMode = std::variant<ReplaceCustomVideoCommand, RestoreCustomActionCommand>;

// `arguments` holds every element, the program's own path first. Only the exact forms count:
// five elements with "--replace-custom-video" second, or four with "--restore-custom-action".
std::optional<CommandLineMode> recognizeCommandLineMode(const std::vector<std::string>& arguments);

// The name a pet gets on the command line when its manifest has none.
inline constexpr const char* commandLineDefaultPetName = "测试桌宠";

// The pet directory an argument names: absolute (a relative path, or the empty one, resolves
// against the working directory), "." and ".." resolved, no trailing "/".
std::filesystem::path commandLinePetDirectory(const std::string& argument);

// The record of the pet directory as the command line builds it: base URL = that directory,
// id = its last path component (also for a path ending in "/"), name = the manifest's name
// unchanged or "测试桌宠", not degraded, activatable.
PetRecord commandLinePetRecord(const std::string& petDirectory, const PetManifest& manifest);

// Carries out a recognised mode and gives the process's exit status: 0 after printing its one
// result line to standard output; otherwise a one-line error on standard error.
int runCommandLineMode(const CommandLineMode& mode);

} // namespace velvo
