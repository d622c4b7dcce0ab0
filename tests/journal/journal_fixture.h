// Pets with an action to swap, snapshots of a pet's tree, and forked children that run file
// work and end themselves at a named fault point, as if killed there.
#pragma once

#include "custom_actions/custom_asset_transaction.h"
#include "custom_actions/custom_transaction_recovery.h"
#include "library/internal_entry_names.h"
#include "support/fault_point_child.h"
#include "support/pet_fixture.h"
#include "support/test_files.h"
#include "support/tree_snapshot.h"

#include <functional>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace velvo::testing {

// Names left at the top of the pet that belong to the journal.
inline std::vector<std::string> journalLeftovers(const std::filesystem::path& directory) {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        if (isInternalCustomTransactionPath(name)) {
            left.push_back(name);
        }
    }
    return left;
}

// One way of swapping the "wave" action of a small pet.
struct SwapScenario {
    std::string name;
    bool earlierVideo = false;     // custom-videos/wave exists before
    bool stagedVideo = true;       // a replacement brings a video; a restore does not
    bool otherVideoFolder = false; // custom-videos exists for another action
};

inline const std::string workFolder = ".custom-work-7A1F0000-0000-4000-8000-000000000001";

// Builds the pet and its staged content; returns the new manifest's bytes.
inline std::string buildSwapPet(const PetFixture& pet, const SwapScenario& scenario) {
    pet.writePNG("sprites/idle/0.png", 16, 16, QColor(10, 20, 30));
    pet.writePNG("sprites/idle/1.png", 16, 16, QColor(11, 20, 30));
    for (int index = 0; index < 3; ++index) {
        pet.writePNG("sprites/wave/" + std::to_string(index) + ".png", 16, 16,
                     QColor(40 + index, 50, 60));
    }
    pet.writePNG("pet.png", 24, 24);
    if (scenario.earlierVideo) {
        pet.writeFile("custom-videos/wave/source.mov", "old video");
    }
    if (scenario.otherVideoFolder) {
        pet.writeFile("custom-videos/idle/source.mp4", "idle video");
    }
    nlohmann::json manifest = PetFixture::manifestWith(
        {{"idle", {"sprites/idle/0.png", "sprites/idle/1.png"}},
         {"wave", {"sprites/wave/0.png", "sprites/wave/1.png", "sprites/wave/2.png"}}});
    manifest["extra_member"] = {{"kept", true}};
    pet.writeManifest(manifest);

    nlohmann::json updated = manifest;
    nlohmann::json frames = nlohmann::json::array();
    for (int index = 0; index < 4; ++index) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.png", index);
        pet.writePNG(workFolder + "/frames/" + name, 16, 16, QColor(200, 10 * index, 0));
        frames.push_back(std::string("sprites/wave/") + name);
    }
    updated["animations"]["wave"]["frames"] = frames;
    updated["animations"]["wave"]["fps"] = 10;
    if (scenario.stagedVideo) {
        pet.writeFile(workFolder + "/video/source.mp4", "new video");
    }
    return updated.dump(2);
}

inline void runSwap(CustomAssetTransactionState& state, const PetFixture& pet,
                    const SwapScenario& scenario, const std::string& newManifest) {
    std::optional<std::filesystem::path> stagedVideo;
    if (scenario.stagedVideo) {
        stagedVideo = pet / (workFolder + "/video");
    }
    swapActionAssets(state, pet / "sprites/wave", pet / (workFolder + "/frames"),
                     pet / "custom-videos/wave", stagedVideo, pet / "manifest.json", newManifest);
}

// A fault point and which of its occurrences is meant (points may repeat within one run).
struct FaultPoint {
    std::string name;
    int occurrence = 1;
};

inline std::vector<FaultPoint> numbered(const std::vector<std::string>& names) {
    std::vector<FaultPoint> points;
    std::map<std::string, int> seen;
    for (const std::string& name : names) {
        points.push_back({name, ++seen[name]});
    }
    return points;
}

// A hook that records every point.
inline std::function<void(std::string_view)> recordingHook(std::vector<std::string>& into) {
    return [&into](std::string_view point) { into.emplace_back(point); };
}

// Runs `work` in a forked child that ends itself with _exit at `point`, without any clean-up.
// Returns true when the child reached the point.
inline bool crashAt(const FaultPoint& point,
                    const std::function<void(CustomAssetTransactionState&)>& work) {
    return crashChildAt(point.name, point.occurrence, [&](const FaultReach& reach) {
        CustomAssetTransactionState state;
        state.fileOperationHook = reach;
        work(state);
    });
}

// Copies a pet directory tree as it is, links as links.
inline void copyTree(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::copy(from, to,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::copy_symlinks);
}

} // namespace velvo::testing
