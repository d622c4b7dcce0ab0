/*
 * Writes one fixed pet to disk and returns a record that describes it. The five frames have
 * different solid colours, so a test can tell from a pixel which frame it sees. The paths in the
 * manifest must match the files written before it.
 */
#include "support/sample_pet.h"

namespace velvo::testing {

namespace fs = std::filesystem;

PetRecord makeSamplePet(const fs::path& directory) {
    fs::create_directories(directory);
    writePng(directory / "sprites/idle/0000.png", 32, 32, QColor::fromRgba(0xff3366cc));
    writePng(directory / "sprites/idle/0001.png", 32, 32, QColor::fromRgba(0xff00aa00));
    writePng(directory / "sprites/wave/a.png", 32, 32, QColor::fromRgba(0xffaa0000));
    writePng(directory / "sprites/wave/b.png", 32, 32, QColor::fromRgba(0xff0000aa));
    writePng(directory / "sprites/wave/c.png", 32, 32, QColor::fromRgba(0xffaaaa00));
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
    // The record is filled in by hand, not read from the manifest, so its name has to be changed
    // together with the one above. The id is the last part of the directory's path.
    PetRecord pet;
    pet.id = directory.filename().string();
    pet.baseURL = directory;
    pet.name = "Fixture";
    pet.canActivate = true;
    return pet;
}

} // namespace velvo::testing
