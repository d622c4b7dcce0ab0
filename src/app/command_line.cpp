#include "app/command_line.h"

#include "app/app_delegate.h"
#include "custom_actions/custom_transaction_recovery.h"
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

// The operation itself, on the main thread, with no gate claim and no recovery pass first: one
// line on standard output and status 0, or the error's message on standard error and status 1.
int performCommandLineOperation(AppDelegate& application, const CommandLineMode& mode,
                                const PetRecord& record) {
    try {
        if (const auto* replace = std::get_if<ReplaceCustomVideoCommand>(&mode)) {
            const int count = application.replaceAction(
                replace->actionID, record, std::filesystem::absolute(replace->videoFile));
            std::printf("custom video frames: %d\n", count);
        } else {
            const auto& restore = std::get<RestoreCustomActionCommand>(mode);
            application.restoreAction(restore.actionID, record);
            std::printf("restored custom action: %s\n", restore.actionID.c_str());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", localizedDescription(error).c_str());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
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
