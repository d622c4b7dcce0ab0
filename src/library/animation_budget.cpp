/*
 * Checks an edited animations table against the frame and pixel budgets in one pass over its
 * entries. Each entry's frame list is checked for shape and counted, then each path not met before
 * is resolved, either to the staged folder or to the pet directory, and its image adds its pixels
 * to a running total that starts with pet.png. The first broken rule throws, so a normal return
 * means the whole table passed.
 */
#include "library/animation_budget.h"

#include "library/beneath_path_checks.h"
#include "library/image_pixel_count.h"
#include "library/pet_budgets.h"
#include "library/pet_pack_import_error.h"
#include "library/relative_path.h"
#include "library/safe_asset_path.h"

#include <set>
#include <system_error>

namespace velvo {

namespace {

const char* const missingFramesText = "animations 里有条目缺少 frames 帧列表";

// Returns a reference into `entry`, valid only while the table lives. Proving here that every path
// is a string is what lets the caller use get_ref without a type error. An empty list is accepted.
const nlohmann::json& framesOf(const nlohmann::json& entry) {
    if (!entry.is_object()) {
        throw PetPackImportError::invalidManifest(missingFramesText);
    }
    auto frames = entry.find("frames");
    if (frames == entry.end() || !frames->is_array()) {
        throw PetPackImportError::invalidManifest(missingFramesText);
    }
    for (const nlohmann::json& path : *frames) {
        if (!path.is_string()) {
            throw PetPackImportError::invalidManifest(missingFramesText);
        }
    }
    return *frames;
}

} // namespace

void validateUpdatedAnimationBudget(const nlohmann::json& animations, const PetRecord& pet,
                                    std::string_view stagedRelativeDirectory,
                                    const std::filesystem::path& stagedFrames) {
    if (!animations.is_object()) {
        throw PetPackImportError::invalidManifest(missingFramesText);
    }
    const std::filesystem::path petDirectory = standardizedPath(pet.baseURL);
    std::int64_t pixelTotal = 0;
    std::error_code ignored;
    // When the test itself fails, exists() returns false instead of throwing, and pet.png then
    // adds nothing to the total.
    if (std::filesystem::exists(petDirectory / "pet.png", ignored)) {
        pixelTotal = validatedImagePixelCount(petDirectory / "pet.png", "pet.png", false);
    }
    // The trailing slash keeps a folder "work-1" from also claiming "work-10/a.png".
    const std::string stagedPrefix = std::string(stagedRelativeDirectory) + "/";
    std::size_t frameTotal = 0;
    std::set<std::string> seen;
    for (const auto& entry : animations.items()) {
        const nlohmann::json& frames = framesOf(entry.value());
        // Repeats count here: one path listed three times is three frames, though its pixels are
        // added once.
        frameTotal += frames.size();
        if (frameTotal > maximumPetFramePaths) {
            throw PetPackImportError::resourceLimitsExceeded();
        }
        for (const nlohmann::json& item : frames) {
            const std::string& path = item.get_ref<const std::string&>();
            if (!seen.insert(path).second) {
                continue;
            }
            std::filesystem::path file;
            if (path.starts_with(stagedPrefix)) {
                std::string_view remainder = std::string_view(path).substr(stagedPrefix.size());
                // Only a bare file name may follow the prefix: "dir/a.png" leaves "a.png", while
                // "dir/x/a.png" and "dir/" are refused.
                if (remainder.empty() || remainder.find('/') != std::string_view::npos ||
                    remainder.find('\\') != std::string_view::npos) {
                    throw PetPackImportError::unsafeContents();
                }
                file = stagedFrames / std::string(remainder);
            } else {
                std::optional<std::filesystem::path> location = safeAssetURL(path, petDirectory);
                std::optional<std::string> relative =
                    location ? relativePath(*location, petDirectory) : std::nullopt;
                // The lexical rule alone would let a linked folder lead outside the pet.
                if (!relative ||
                    entryBeneath(petDirectory, *relative) == BeneathEntry::linkOnTheWay) {
                    throw PetPackImportError::unsafeContents();
                }
                // A missing file gets this far; validatedImagePixelCount then refuses it with
                // invalidFrame.
                file = *location;
            }
            pixelTotal += validatedImagePixelCount(file, path, false);
            // Testing after each image keeps the sum small: one image adds at most 1024 × 1024 =
            // 1,048,576 pixels, so the total cannot overflow.
            if (pixelTotal > maximumPetPixels) {
                throw PetPackImportError::resourceLimitsExceeded();
            }
        }
    }
}

} // namespace velvo
