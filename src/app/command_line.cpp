#include "app/command_line.h"

#include "app/app_delegate.h"
#include "custom_actions/custom_transaction_recovery.h"
#include "custom_actions/custom_video_error.h"
#include "library/relative_path.h"
#include "pet/pet_manifest_file.h"

#include <cstdio>
#include <filesystem>

namespace velvo {

std::optional<CommandLineMode> recognizeCommandLineMode(const std::vector<std::string>& arguments) {
    if (arguments.size() == 5 && arguments[1] == "--replace-custom-video") {
        return ReplaceCustomVideoCommand{
            .petDirectory = arguments[2], .actionID = arguments[3], .videoFile = arguments[4]};
    }
    if (arguments.size() == 4 && arguments[1] == "--restore-custom-action") {
        return RestoreCustomActionCommand{.petDirectory = arguments[2], .actionID = arguments[3]};
    }
    return std::nullopt;
}

std::filesystem::path commandLinePetDirectory(const std::string& argument) {
    // An empty argument names the working directory, as "." does.
    return standardizedPath(argument.empty() ? std::filesystem::path(".")
                                             : std::filesystem::path(argument));
}

PetRecord commandLinePetRecord(const std::string& petDirectory, const PetManifest& manifest) {
    const std::filesystem::path directory = commandLinePetDirectory(petDirectory);
    PetRecord record;
    record.id =
        directory == directory.root_path() ? directory.string() : directory.filename().string();
    record.baseURL = directory;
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
    const std::string& argument =
        std::visit([](const auto& m) -> const std::string& { return m.petDirectory; }, mode);
    // The manifest is read from the very directory the operation then changes.
    const std::filesystem::path directory = commandLinePetDirectory(argument);
    PetManifest manifest;
    try {
        manifest = loadPetManifest(directory);
    } catch (const std::exception& error) {
        // The system's own message, as the operation gives it for a manifest it cannot read; a
        // manifest that is there but does not decode also says which field is wrong.
        std::string message = CustomVideoError::invalidManifest().errorDescription();
        if (dynamic_cast<const ManifestDecodingError*>(&error)) {
            message += "（" + describeManifestDecodingFailure(error) + "）";
        }
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    const PetRecord record = commandLinePetRecord(argument, manifest);
    AppDelegate application;
    return performCommandLineOperation(application, mode, record);
}

} // namespace velvo
