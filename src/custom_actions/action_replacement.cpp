#include "custom_actions/action_replacement.h"

#include "custom_actions/action_replacement_files.h"
#include "custom_actions/custom_asset_transaction.h"
#include "custom_actions/custom_asset_transaction_files.h"
#include "custom_actions/custom_transaction_recovery.h"
#include "custom_actions/custom_video_error.h"
#include "custom_actions/video_processor.h"
#include "custom_actions/video_work_folder.h"
#include "library/animation_budget.h"
#include "library/pet_pack_import_error.h"
#include "library/relative_path.h"
#include "library/safe_action_id.h"
#include "library/safe_asset_path.h"
#include "pet/pet_manifest_file.h"
#include "platform/files.h"

#include <QString>
#include <cmath>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

namespace velvo {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kCustomVideosFolder = "custom-videos";
constexpr std::string_view kOriginalActionsFolder = ".original-actions";
constexpr std::string_view kBackupSpritesFolder = "sprites";
constexpr std::string_view kBackupEntryFile = "animation.json";
constexpr std::size_t kMaximumBackupEntryBytes = 8 * 1024 * 1024;

// The manifest as a generic JSON object, so that members this system does not model stay.
struct LoadedManifest {
    json document;
    fs::path file;
};

LoadedManifest loadManifestObject(const fs::path& petDirectory) {
    LoadedManifest loaded{.document = json(), .file = petDirectory / "manifest.json"};
    try {
        loaded.document = json::parse(readManifestBytes(loaded.file));
    } catch (const std::exception&) {
        throw CustomVideoError::invalidManifest();
    }
    if (!loaded.document.is_object() || !loaded.document.contains("animations") ||
        !loaded.document["animations"].is_object()) {
        throw CustomVideoError::invalidManifest();
    }
    return loaded;
}

// The entry's frames when it has a non-empty list of strings under "frames".
std::optional<std::vector<std::string>> framePathsOf(const json& entry) {
    const auto frames = entry.find("frames");
    if (frames == entry.end() || !frames->is_array() || frames->empty()) {
        return std::nullopt;
    }
    std::vector<std::string> paths;
    for (const json& frame : *frames) {
        if (!frame.is_string()) {
            return std::nullopt;
        }
        paths.push_back(frame.get<std::string>());
    }
    return paths;
}

// The rate asked of the video: the entry's "fps" when it is a number (true and false count as
// 1 and 0), else 12.
double requestedRateOf(const json& entry) {
    const auto fps = entry.find("fps");
    if (fps == entry.end()) {
        return 12;
    }
    if (fps->is_boolean()) {
        return fps->get<bool>() ? 1 : 0;
    }
    if (fps->is_number()) {
        return fps->get<double>();
    }
    return 12;
}

// A whole rate is written as a JSON integer (12, not 12.0), as the manifests the system reads
// write it.
json rateValue(double fps) {
    if (std::floor(fps) == fps && std::fabs(fps) < 1e9) {
        return static_cast<std::int64_t>(fps);
    }
    return fps;
}

// Manifests and backups are written pretty-printed with sorted keys (nlohmann's object keeps
// its keys sorted).
std::string serialized(const json& value) {
    return value.dump(2) + "\n";
}

// The action's folder must be reached without a symbolic link: its frames are copied into the
// backup and the folder itself is moved by the swap.
void requireFolderWithoutLinks(const fs::path& petDirectory, const ActionAssetLocation& location) {
    if (!platform::isBeneathWithoutSymlinks(petDirectory, location.relativeDirectory)) {
        throw PetPackImportError::unsafeContents();
    }
}

// Runs file steps inside the pet that walk one component at a time without following links; a
// link or a file where a folder belongs is unsafe contents, other errors pass unchanged.
template <typename Steps> auto refusingLinksOnTheWay(Steps&& steps) {
    try {
        return steps();
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::too_many_symbolic_link_levels ||
            error.code() == std::errc::not_a_directory) {
            throw PetPackImportError::unsafeContents();
        }
        throw;
    }
}

// Whether the pet directory is there at all. The per-pet lock is taken on it, so a vanished pet
// would otherwise fail on its lock instead of on its manifest or backup.
bool isExistingFolder(const fs::path& petDirectory) {
    std::error_code error;
    return fs::is_directory(petDirectory, error);
}

} // namespace

std::vector<std::string> customActionFramePaths(std::string_view relativeDirectory, int count) {
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        paths.push_back(std::string(relativeDirectory) + "/" + customVideoFrameName(i));
    }
    return paths;
}

std::string customVideoSourceName(const fs::path& movie) {
    std::string extension = movie.filename().extension().string();
    if (!extension.empty() && extension.front() == '.') {
        extension.erase(0, 1);
    }
    if (extension.empty()) {
        return "source.mov";
    }
    return "source." + QString::fromStdString(extension).toLower().toStdString();
}

ActionAssetLocation actionAssetLocation(const std::vector<std::string>& framePaths,
                                        const fs::path& root) {
    const fs::path base = standardizedPath(root);
    std::optional<fs::path> directory;
    for (const std::string& frame : framePaths) {
        const std::optional<fs::path> resolved = safeAssetURL(frame, base);
        if (!resolved) {
            throw PetPackImportError::unsafeContents();
        }
        const fs::path parent = standardizedPath(resolved->parent_path());
        if (!directory) {
            directory = parent;
        } else if (parent != *directory) {
            throw CustomVideoError::processingFailed();
        }
    }
    if (!directory || *directory == base) {
        throw CustomVideoError::processingFailed();
    }
    const std::optional<std::string> relative = relativePath(*directory, base);
    if (!relative || relative->empty()) {
        throw CustomVideoError::processingFailed();
    }
    return {.directory = *directory, .relativeDirectory = *relative};
}

void clearAbandonedCustomWorkFolders(const fs::path& petDirectory) {
    sweepAbandonedWorkFolders(petDirectory, customWorkFolderPrefix);
}

int replaceAction(CustomAssetTransactionState& state, std::string_view actionID,
                  const PetRecord& pet, const fs::path& movieFile) {
    if (!isSafeActionID(actionID)) {
        throw CustomVideoError::unsafeAction();
    }
    const std::string action(actionID);
    const fs::path petDirectory = standardizedPath(pet.baseURL);

    const CheckedMovieFile movie(movieFile, maximumCustomVideoBytes);
    switch (movie.problem()) {
    case CheckedMovieFile::Problem::unreadable:
        throw CustomVideoError::unreadableVideo();
    case CheckedMovieFile::Problem::tooLarge:
        throw CustomVideoError::videoTooLarge();
    case CheckedMovieFile::Problem::none:
        break;
    }
    if (!isExistingFolder(petDirectory)) {
        throw CustomVideoError::invalidManifest();
    }

    // From the manifest read to the end of the swap no other swap or recovery pass of this pet,
    // in this process or another, may run.
    const CustomTransactionPetLock lock = CustomTransactionPetLock::acquire(petDirectory);
    settleInterruptedCustomTransactions(state, petDirectory, lock);

    LoadedManifest manifest = loadManifestObject(petDirectory);
    json& animations = manifest.document["animations"];
    const auto found = animations.find(action);
    // An action the manifest does not list is the action's fault, not the manifest's: the user
    // is not sent to a file that reads fine.
    if (found == animations.end()) {
        throw CustomVideoError::actionMissing();
    }
    if (!found->is_object()) {
        throw CustomVideoError::invalidManifest();
    }
    const json originalEntry = *found;
    const std::optional<std::vector<std::string>> frames = framePathsOf(originalEntry);
    if (!frames) {
        throw CustomVideoError::actionMissing();
    }
    const ActionAssetLocation location = actionAssetLocation(*frames, petDirectory);
    requireFolderWithoutLinks(petDirectory, location);
    const double requestedFPS = requestedRateOf(originalEntry);

    clearAbandonedCustomWorkFolders(petDirectory);
    const VideoWorkFolder work = VideoWorkFolder::inside(petDirectory, customWorkFolderPrefix);
    const fs::path stagedFrames = work.path() / "frames";
    const fs::path stagedVideo = work.path() / "video";
    fs::create_directories(stagedVideo);

    const RenderedVideoFrames rendered =
        CustomVideoProcessor::renderFrames(movie.descriptor(), stagedFrames, requestedFPS);
    movie.copyTo(stagedVideo / customVideoSourceName(movieFile));

    // The action's own frames are kept once, at its first replacement. The backup's place is
    // reached without following a link, so a link there cannot carry it out of the pet.
    CustomAssetTransactionFiles files(petDirectory, state.fileOperationHook);
    const std::string backup = std::string(kOriginalActionsFolder) + "/" + action;
    if (refusingLinksOnTheWay([&] { return files.kindOf(backup); }) ==
        CustomAssetTransactionFiles::Kind::missing) {
        const fs::path building = work.path() / "original";
        fs::create_directories(building);
        copyFolderDurably(location.directory, building / kBackupSpritesFolder);
        platform::writeFileAtomically(building / kBackupEntryFile, serialized(originalEntry));
        refusingLinksOnTheWay([&] {
            files.createDirectories("replace.create-original-actions", kOriginalActionsFolder);
            files.rename("replace.move-original", (work.path().filename() / "original").string(),
                         backup);
        });
    }

    json entry = originalEntry;
    entry["fps"] = rateValue(rendered.fps);
    entry["frames"] = customActionFramePaths(location.relativeDirectory, rendered.frameCount);
    animations[action] = entry;
    validateUpdatedAnimationBudget(animations, pet, location.relativeDirectory, stagedFrames);

    swapActionAssets(state, location.directory, stagedFrames,
                     petDirectory / kCustomVideosFolder / action, stagedVideo, manifest.file,
                     serialized(manifest.document), &lock);
    return rendered.frameCount;
}

void restoreAction(CustomAssetTransactionState& state, std::string_view actionID,
                   const PetRecord& pet) {
    if (!isSafeActionID(actionID)) {
        throw CustomVideoError::unsafeAction();
    }
    const std::string action(actionID);
    const fs::path petDirectory = standardizedPath(pet.baseURL);
    const fs::path backup = petDirectory / kOriginalActionsFolder / action;
    const std::string backupSprites = std::string(kOriginalActionsFolder) + "/" + action + "/" +
                                      std::string(kBackupSpritesFolder);
    if (!isExistingFolder(petDirectory)) {
        throw CustomVideoError::originalMissing();
    }

    const CustomTransactionPetLock lock = CustomTransactionPetLock::acquire(petDirectory);
    settleInterruptedCustomTransactions(state, petDirectory, lock);

    // Only a real folder reached without links is a backup to copy from.
    if (!platform::isBeneathWithoutSymlinks(petDirectory, backupSprites) ||
        !platform::isDirectoryNotSymlink(petDirectory / backupSprites)) {
        throw CustomVideoError::originalMissing();
    }
    json backupEntry;
    {
        const auto bytes =
            platform::readRegularFile(backup / kBackupEntryFile, kMaximumBackupEntryBytes);
        if (!bytes) {
            throw CustomVideoError::originalMissing();
        }
        backupEntry = json::parse(*bytes, nullptr, false);
    }
    if (!backupEntry.is_object()) {
        throw CustomVideoError::originalMissing();
    }
    const std::optional<std::vector<std::string>> frames = framePathsOf(backupEntry);
    if (!frames) {
        throw CustomVideoError::originalMissing();
    }
    const ActionAssetLocation location = actionAssetLocation(*frames, petDirectory);
    requireFolderWithoutLinks(petDirectory, location);

    LoadedManifest manifest = loadManifestObject(petDirectory);
    json& animations = manifest.document["animations"];

    clearAbandonedCustomWorkFolders(petDirectory);
    const VideoWorkFolder work = VideoWorkFolder::inside(petDirectory, customWorkFolderPrefix);
    const fs::path stagedFrames = work.path() / "frames";
    copyFolderDurably(petDirectory / backupSprites, stagedFrames);

    animations[action] = backupEntry;
    validateUpdatedAnimationBudget(animations, pet, location.relativeDirectory, stagedFrames);

    swapActionAssets(state, location.directory, stagedFrames,
                     petDirectory / kCustomVideosFolder / action, std::nullopt, manifest.file,
                     serialized(manifest.document), &lock);
}

} // namespace velvo
