#include "app/command_line.h"

#include "app/app_delegate.h"
#include "pet/pet_manifest_file.h"

#include <cstdio>
#include <filesystem>

namespace velvo {

std::optional<CommandLineMode> recognizeCommandLineMode(const std::vector<std::string>& arguments) {
    if (arguments.size() == 5 && arguments[1] == "--replace-custom-video") {
        return ReplaceCustomVideoCommand{arguments[2], arguments[3], arguments[4]};
    }
    if (arguments.size() == 4 && arguments[1] == "--restore-custom-action") {
        return RestoreCustomActionCommand{arguments[2], arguments[3]};
    }
    return std::nullopt;
}

PetRecord commandLinePetRecord(const std::string& petDirectory, const PetManifest& manifest) {
    std::string trimmed = petDirectory;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const auto slash = trimmed.find_last_of('/');
    PetRecord record;
    record.id =
        slash == std::string::npos || trimmed.size() == 1 ? trimmed : trimmed.substr(slash + 1);
    record.baseURL = std::filesystem::path(trimmed == "/" ? trimmed : trimmed + "/");
    record.name = manifest.name.value_or(commandLineDefaultPetName);
    record.isDegraded = false;
    record.canActivate = true;
    return record;
}

namespace {

// The operations themselves belong to custom actions; until they are part of the program a
// recognised mode reports that it cannot run.
int performCommandLineOperation(AppDelegate&, const CommandLineMode& mode, const PetRecord&) {
    const char* name = std::holds_alternative<ReplaceCustomVideoCommand>(mode)
                           ? "--replace-custom-video"
                           : "--restore-custom-action";
    std::fprintf(stderr, "velvo: %s is not available in this build\n", name);
    return 2;
}

} // namespace

int runCommandLineMode(const CommandLineMode& mode) {
    const std::string& directory =
        std::visit([](const auto& m) -> const std::string& { return m.petDirectory; }, mode);
    PetManifest manifest;
    try {
        manifest = loadPetManifest(std::filesystem::path(directory));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velvo: cannot read manifest.json of %s: %s\n", directory.c_str(),
                     describeManifestDecodingFailure(error).c_str());
        return 1;
    }
    const PetRecord record = commandLinePetRecord(directory, manifest);
    AppDelegate application;
    return performCommandLineOperation(application, mode, record);
}

} // namespace velvo
