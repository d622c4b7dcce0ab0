/*
 * Builds pet folders on disk for tests and clears the library around each one. Pets come either
 * from a small generated manifest with three plain frames or from a copy of the build's sample
 * pet, and a degraded pet is a generated one that is damaged afterwards. The folder and the saved
 * current pet are reset together, because a saved id would otherwise name a pet that no longer
 * exists.
 */
#include "player_mode/library_fixture.h"

#include "support/test_files.h"

#include "pet/pet_settings.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "support/x_session.h"

#include <QColor>
#include <QImage>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace velvo::testing {

namespace fs = std::filesystem;

namespace {

// The frame paths are relative to the pet's folder and must match the three files that addPet
// writes.
nlohmann::json idleManifest(const std::string& name) {
    return {
        {"name", name},
        {"animations",
         {{"idle",
           {{"fps", 6}, {"loop", true}, {"frames", {"idle/0.png", "idle/1.png", "idle/2.png"}}}}}}};
}

void forgetActivePet() {
    platform::UserDefaults::standard().remove(std::string(activePetIDDefaultsKey));
}

} // namespace

fs::path samplePetDirectory() {
    return buildDirectory() / "sample-pet";
}

PetLibraryFolder::PetLibraryFolder()
    : dataFolder_(platform::applicationSupportDirectory() / "Velvo"), pets_(dataFolder_ / "pets") {
    // A failure throws here and stops the test before it can run on leftovers. The destructor
    // ignores errors instead, because it must not throw.
    fs::remove_all(dataFolder_);
    fs::create_directories(pets_);
    forgetActivePet();
}

PetLibraryFolder::~PetLibraryFolder() {
    std::error_code ignored;
    fs::remove_all(dataFolder_, ignored);
    forgetActivePet();
}

fs::path PetLibraryFolder::addPet(const std::string& id, const std::string& name) {
    const fs::path directory = pets_ / id;
    for (int frame = 0; frame < 3; ++frame) {
        // The hue moves by 90 for each frame, giving 0, 90 and 180, so the three pictures differ.
        writePng(directory / "idle" / (std::to_string(frame) + ".png"), 16, 16,
                 QColor::fromHsv(frame * 90, 200, 220));
    }
    writeBytes(directory / "manifest.json", idleManifest(name).dump(2));
    return directory;
}

fs::path PetLibraryFolder::addSamplePet(const std::string& id) {
    const fs::path directory = pets_ / id;
    fs::copy(samplePetDirectory(), directory, fs::copy_options::recursive);
    return directory;
}

fs::path PetLibraryFolder::addDegradedPet(const std::string& id, const std::string& name,
                                          bool withPicture) {
    const fs::path directory = addPet(id, name);
    // Without its first idle frame the pet fails validation; the view could still play the
    // other two.
    fs::remove(directory / "idle/0.png");
    // An empty journal: nothing to recover it from.
    fs::create_directories(directory / ".custom-transaction-6F1C2D34-6C0B-4C55-9D6E-8B1A4C7E2F10");
    // The picture is the only difference between a degraded pet that can be activated and one that
    // cannot.
    if (withPicture) {
        writePng(directory / "pet.png", 24, 24, QColor(231, 143, 54));
    }
    return directory;
}

} // namespace velvo::testing
