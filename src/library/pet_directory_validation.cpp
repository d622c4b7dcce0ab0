#include "library/pet_directory_validation.h"

#include "library/beneath_path_checks.h"
#include "library/image_pixel_count.h"
#include "library/internal_entry_names.h"
#include "library/pet_budgets.h"
#include "library/pet_pack_import_error.h"
#include "library/relative_path.h"
#include "library/safe_asset_path.h"
#include "pet/pet_manifest_file.h"
#include "pet/text_trimming.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/parallel_for.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velvo {

namespace {

// The walk's error handler: the first error a listing reports stops the walk and marks it
// failed.
struct WalkErrorHandler {
    bool failed = false;
    bool operator()() {
        failed = true;
        return false; // stop
    }
};

// Recurses below the folder open as `fd` (which it takes over). Returns false to stop.
bool walkFolder(int fd, bool topLevel, WalkErrorHandler& onError, bool& foundLink) {
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        ::close(fd);
        return onError();
    }
    struct FolderCloser {
        DIR* folder;
        ~FolderCloser() { ::closedir(folder); }
    } closer{folder};
    while (true) {
        errno = 0;
        dirent* entry = ::readdir(folder);
        if (entry == nullptr) {
            if (errno != 0) {
                return onError();
            }
            return true;
        }
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        // A top-level name is a one-component path.
        if (topLevel && isInternalCustomTransactionPath(name)) {
            continue;
        }
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat status {};
            if (::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                throw std::system_error(errno, std::generic_category(),
                                        "无法读取 " + std::string(name) + " 的文件属性");
            }
            type = S_ISLNK(status.st_mode) ? DT_LNK : S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
        }
        if (type == DT_LNK) {
            foundLink = true;
            return false;
        }
        if (type == DT_DIR) {
            int child = ::openat(::dirfd(folder), entry->d_name,
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                if (errno == ELOOP || errno == ENOTDIR) {
                    // Replaced by a link since it was listed.
                    foundLink = true;
                    return false;
                }
                return onError();
            }
            if (!walkFolder(child, false, onError, foundLink)) {
                return false;
            }
        }
    }
}

bool pathLexists(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

struct ImageToMeasure {
    std::filesystem::path file;
    std::string relativePath;
};

// Measures the images in runs of a few per core, each run on every core, and adds them up in
// list order: the first image that fails, or the one that takes the total past the budget,
// ends the check, as a pass over them one by one would end. A run is all that is measured
// beyond the image that ends it. Headers alone are read one by one: each is so short that
// spread over the cores they took longer (about 195 ms against 130 ms for 4097 images).
void measureWithinPixelBudget(const std::vector<ImageToMeasure>& images, bool decode) {
    const std::size_t workers = decode ? platform::availableCores() : 1;
    const std::size_t run = workers * 8;
    struct Measurement {
        std::int64_t pixels = 0;
        std::exception_ptr failure;
    };
    std::vector<Measurement> measurements;
    std::int64_t pixelTotal = 0;
    for (std::size_t start = 0; start < images.size(); start += run) {
        const std::size_t length = std::min(run, images.size() - start);
        measurements.assign(length, {});
        platform::parallelFor(
            length,
            [&](std::size_t index) {
                const ImageToMeasure& image = images[start + index];
                try {
                    measurements[index].pixels =
                        validatedImagePixelCount(image.file, image.relativePath, decode);
                } catch (...) {
                    measurements[index].failure = std::current_exception();
                }
            },
            workers);
        for (const Measurement& measurement : measurements) {
            if (measurement.failure) {
                std::rethrow_exception(measurement.failure);
            }
            pixelTotal += measurement.pixels;
            if (pixelTotal > maximumPetPixels) {
                throw PetPackImportError::resourceLimitsExceeded();
            }
        }
    }
}

} // namespace

PetDirectoryWalkResult walkPetDirectoryForSymbolicLinks(const std::filesystem::path& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return PetDirectoryWalkResult::walkFailed;
    }
    WalkErrorHandler onError;
    bool foundLink = false;
    walkFolder(fd, true, onError, foundLink);
    if (foundLink) {
        return PetDirectoryWalkResult::foundSymbolicLink;
    }
    return onError.failed ? PetDirectoryWalkResult::walkFailed : PetDirectoryWalkResult::clean;
}

PetManifest validatePetDirectory(const std::filesystem::path& directory,
                                 PetDirectoryValidationMode mode) {
    const bool inspectEveryFrame = mode != PetDirectoryValidationMode::quick;
    const bool decodeEveryFrame = mode == PetDirectoryValidationMode::strict;
    const bool enforceSchemaVersion = mode == PetDirectoryValidationMode::strict;
    if (inspectEveryFrame &&
        walkPetDirectoryForSymbolicLinks(directory) != PetDirectoryWalkResult::clean) {
        throw PetPackImportError::unsafeContents();
    }

    // Quick mode reads the manifest through a link as the scan always has; full mode has just
    // proved there is none.
    std::string bytes;
    try {
        bytes = readManifestFile(directory / "manifest.json",
                                 inspectEveryFrame ? FinalSymlink::refuse : FinalSymlink::follow);
    } catch (const ManifestReadError& error) {
        throw PetPackImportError::invalidManifest(std::string("读取失败（") + error.what() + "）");
    }

    PetManifest manifest;
    try {
        manifest = decodePetManifest(bytes);
    } catch (const std::exception& error) {
        throw PetPackImportError::invalidManifest(describeManifestDecodingFailure(error));
    }

    std::string schemaVersion = trimmingWhitespaceAndNewlines(manifest.schemaVersion.value_or(""));
    if (schemaVersion.empty()) {
        if (inspectEveryFrame) {
            platform::systemLog("pet pack at " + standardizedPath(directory).filename().string() +
                                " has no schema_version, accepted as a legacy pack");
        }
    } else if (enforceSchemaVersion && parsedPetPackSchemaMajor(schemaVersion) != 0) {
        throw PetPackImportError::incompatibleSchemaVersion(schemaVersion);
    }

    if (!manifest.animations || manifest.animations->empty()) {
        throw PetPackImportError::missingIdle();
    }
    const auto& animations = *manifest.animations;
    auto idle = animations.find("idle");
    if (idle == animations.end() || idle->second.frames.empty()) {
        throw PetPackImportError::missingIdle();
    }
    if (animations.size() > maximumPetActions) {
        throw PetPackImportError::resourceLimitsExceeded();
    }
    std::size_t framePathCount = 0;
    for (const auto& [actionID, animation] : animations) {
        framePathCount += animation.frames.size();
    }
    if (framePathCount > maximumPetFramePaths) {
        throw PetPackImportError::resourceLimitsExceeded();
    }

    if (!inspectEveryFrame) {
        const std::string& first = idle->second.frames.front();
        if (isInternalCustomTransactionPath(first)) {
            throw PetPackImportError::invalidFrame(first);
        }
        std::optional<std::filesystem::path> location = safeAssetURL(first, directory);
        std::optional<std::string> relative =
            location ? relativePath(*location, directory) : std::nullopt;
        // Inside a journal after standardising counts as inside one; and no link anywhere on
        // the way, not only at the end, so the scan is never led outside.
        if (!relative || isInternalCustomTransactionPath(*relative) ||
            entryBeneath(directory, *relative) != BeneathEntry::regularFile) {
            throw PetPackImportError::invalidFrame(first);
        }
        return manifest;
    }

    // The paths are checked in order on this thread (attribute reads only); the images they
    // name are measured, and decoded, on every core. What a failure ends with is then read off
    // in the same order a one-by-one pass takes, so the outcome does not depend on which image
    // finished first.
    std::vector<ImageToMeasure> images;
    std::filesystem::path picture = directory / "pet.png";
    if (pathLexists(picture)) {
        images.push_back({.file = picture, .relativePath = "pet.png"});
    }
    std::exception_ptr pathFailure;
    std::set<std::string_view> measured;
    try {
        for (const auto& [actionID, animation] : animations) {
            for (const std::string& framePath : animation.frames) {
                if (isInternalCustomTransactionPath(framePath)) {
                    throw PetPackImportError::unsafeContents();
                }
                std::optional<std::filesystem::path> location = safeAssetURL(framePath, directory);
                if (!location) {
                    throw PetPackImportError::unsafeContents();
                }
                // A first component, "..", then a journal folder only shows after
                // standardising.
                std::optional<std::string> relative = relativePath(*location, directory);
                if (!relative || isInternalCustomTransactionPath(*relative)) {
                    throw PetPackImportError::unsafeContents();
                }
                if (!platform::isRegularFileNotSymlink(*location)) {
                    throw PetPackImportError::invalidFrame(framePath);
                }
                if (measured.insert(framePath).second) {
                    images.push_back({.file = std::move(*location), .relativePath = framePath});
                }
            }
        }
    } catch (...) {
        pathFailure = std::current_exception();
    }
    measureWithinPixelBudget(images, decodeEveryFrame);
    if (pathFailure) {
        std::rethrow_exception(pathFailure);
    }
    return manifest;
}

} // namespace velvo
