// Small pet directories built at test time: a manifest from JSON, PNG frames of given sizes,
// plain files, folders and symbolic links.
#pragma once

#include "platform/files.h"
#include "support/test_files.h"

#include <QColor>
#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace velvo::testing {

class PetFixture {
public:
    explicit PetFixture(std::string name = "pet") : root_("velvo-pet-") {
        directory_ = root_.path() / name;
        std::filesystem::create_directories(directory_);
    }

    const std::filesystem::path& directory() const { return directory_; }
    // The private folder that holds the pet directory, for things outside it.
    const std::filesystem::path& outside() const { return root_.path(); }
    std::filesystem::path operator/(const std::string& relative) const {
        return directory_ / relative;
    }

    void writeManifest(const nlohmann::json& manifest) const {
        writeFile("manifest.json", manifest.dump(2));
    }

    void writeFile(const std::string& relative, const std::string& bytes) const {
        writeBytes(directory_ / relative, bytes);
    }

    void writePNG(const std::string& relative, int width, int height,
                  QColor color = QColor(200, 120, 40)) const {
        writePng(directory_ / relative, width, height, color);
    }

    void makeFolder(const std::string& relative) const {
        std::filesystem::create_directories(directory_ / relative);
    }

    void symlink(const std::string& relative, const std::filesystem::path& target) const {
        std::filesystem::path link = directory_ / relative;
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_symlink(target, link);
    }

    // The manifest of a pet whose actions each list `frames`; idle included when asked.
    static nlohmann::json manifestWith(const std::map<std::string, nlohmann::json>& actions,
                                       const std::string& schema = "desktop-pet/0.1") {
        nlohmann::json manifest = {{"name", "Mochi"}};
        if (!schema.empty()) {
            manifest["schema_version"] = schema;
        }
        nlohmann::json animations = nlohmann::json::object();
        for (const auto& [id, frames] : actions) {
            animations[id] = {{"fps", 8}, {"loop", true}, {"frames", frames}};
        }
        manifest["animations"] = animations;
        return manifest;
    }

    // A small valid pet: idle with two frames, walk with one, and a picture.
    void writeMinimalPet() const {
        writePNG("sprites/idle/0.png", 16, 16);
        writePNG("sprites/idle/1.png", 16, 16);
        writePNG("sprites/walk/0.png", 16, 16);
        writePNG("pet.png", 32, 32);
        writeManifest(manifestWith({{"idle", {"sprites/idle/0.png", "sprites/idle/1.png"}},
                                    {"walk", {"sprites/walk/0.png"}}}));
    }

private:
    platform::PrivateTemporaryDirectory root_;
    std::filesystem::path directory_;
};

} // namespace velvo::testing
