// Small pet packs built at test time: a manifest and plain coloured frames.
#pragma once

#include "platform/files.h"
#include "support/test_files.h"

#include <QColor>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace velvo::testing {

// The pet folder sits one level below the private folder, so the pet has a fixed folder name,
// test-pet, while its parent differs for each fixture. folder_ must stay declared before pet_,
// since members are initialised in declaration order and pet_ is built from folder_.path().
class PetPackFixture {
public:
    PetPackFixture() : folder_("velvo-pet-pack-"), pet_(folder_.path() / "test-pet") {
        std::filesystem::create_directories(pet_);
    }

    const std::filesystem::path& directory() const { return pet_; }

    // Writes `count` frames named <action>/<n>.png, each of its own colour, and returns their
    // relative paths.
    nlohmann::json writeFrames(const std::string& action, int count, int side = 16) {
        nlohmann::json paths = nlohmann::json::array();
        std::filesystem::create_directories(pet_ / action);
        for (int i = 0; i < count; ++i) {
            const std::string relative = action + "/" + std::to_string(i) + ".png";
            // The hue steps by 37 degrees a frame and starts at 50 times the length of the
            // action's name: "idle" gives 200, 237, 274. As 37 and 360 share no factor, hues
            // repeat only after 360 frames.
            writePng(
                pet_ / relative, side, side,
                QColor::fromHsv((i * 37 + static_cast<int>(action.size()) * 50) % 360, 200, 220));
            paths.push_back(relative);
        }
        return paths;
    }

    static nlohmann::json animation(const nlohmann::json& frames, double fps, bool loop,
                                    bool holdLastFrame = false) {
        nlohmann::json spec{{"fps", fps}, {"loop", loop}, {"frames", frames}};
        // The member is written only when true, so other specs lack it altogether instead of
        // holding false.
        if (holdLastFrame) {
            spec["hold_last_frame"] = true;
        }
        return spec;
    }

    void writeManifest(const nlohmann::json& manifest) {
        writeText("manifest.json", manifest.dump());
    }

    void writeText(const std::string& relative, const std::string& text) {
        writeBytes(pet_ / relative, text);
    }

    void writePicture(const std::string& relative, int width, int height) {
        writePng(pet_ / relative, width, height, QColor(200, 120, 80));
    }

private:
    platform::PrivateTemporaryDirectory folder_;
    std::filesystem::path pet_;
};

} // namespace velvo::testing
