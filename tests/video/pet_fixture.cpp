/*
 * Builds a small pet directory on disk and reads files back for tests to compare. makeSamplePet
 * writes the sprite images before the manifest that names them, then returns a record rooted at
 * the same directory. Both readJson and treeContents go through readBytes, so a test can take a
 * byte-exact snapshot of a tree before and after an operation.
 */
#include "pet_fixture.h"

#include <QImage>
#include <fstream>
#include <sstream>

namespace velvo::testing {

namespace fs = std::filesystem;

void writeFramePng(const fs::path& file, int width, int height, unsigned colour) {
    // QImage::save does not create missing folders, so the parent path has to exist first.
    fs::create_directories(file.parent_path());
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    image.save(QString::fromStdString(file.string()), "PNG");
}

PetRecord makeSamplePet(const fs::path& directory) {
    fs::create_directories(directory);
    writeFramePng(directory / "sprites/idle/0000.png");
    writeFramePng(directory / "sprites/idle/0001.png", 32, 32, 0xff00aa00);
    writeFramePng(directory / "sprites/wave/a.png", 32, 32, 0xffaa0000);
    writeFramePng(directory / "sprites/wave/b.png", 32, 32, 0xff0000aa);
    writeFramePng(directory / "sprites/wave/c.png", 32, 32, 0xffaaaa00);
    writeJson(directory / "manifest.json", nlohmann::json::parse(R"({
        "name": "Fixture",
        "schema_version": "desktop-pet/0.1",
        "future_member": {"kept": [1, 2.5, "three"]},
        "animations": {
          "idle": {"fps": 8, "loop": true,
                   "frames": ["sprites/idle/0000.png", "sprites/idle/0001.png"]},
          "wave": {"fps": 10, "loop": false, "name": "挥手", "hold_last_frame": true,
                   "frames": ["sprites/wave/a.png", "sprites/wave/b.png", "sprites/wave/c.png"]}
        }
      })"));
    PetRecord pet;
    pet.id = directory.filename().string();
    pet.baseURL = directory;
    pet.name = "Fixture";
    pet.canActivate = true;
    return pet;
}

nlohmann::json readJson(const fs::path& file) {
    return nlohmann::json::parse(readBytes(file));
}

void writeJson(const fs::path& file, const nlohmann::json& value) {
    // The temporary stream closes at the end of this statement, so the file can be read back as
    // soon as the function returns.
    std::ofstream(file, std::ios::binary) << value.dump(2);
}

// A file that cannot be opened yields an empty string, which readJson then rejects with a parse
// exception.
std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::map<std::string, std::string> treeContents(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Directories are skipped, so an empty folder leaves no trace in the map.
        if (entry.is_regular_file()) {
            contents[fs::relative(entry.path(), folder).string()] = readBytes(entry.path());
        }
    }
    return contents;
}

} // namespace velvo::testing
