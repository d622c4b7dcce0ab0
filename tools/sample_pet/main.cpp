// Draws the sample pet pack and the control panel's icon sheet. Runs at build time on Qt's
// offscreen platform; everything is drawn here, no picture comes from elsewhere.
//
//   velvo_sample_pet [--pet-dir DIR]... [--icon-sheet FILE]
#include "icon_sheet_painter.h"
#include "mochi_painter.h"
#include "sample_actions.h"
#include "scene_painter.h"

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace velvo::sample_pet;

namespace {

// Side in pixels of each square pet picture, for the animation frames and pet.png alike.
constexpr int kFrameSide = 256;

// QImage::save neither creates folders nor throws, so the folder is made first and a false result
// becomes an exception. That ends writePetPack before it reaches the manifest.
void savePng(const QImage& image, const fs::path& file) {
    fs::create_directories(file.parent_path());
    if (!image.save(QString::fromStdString(file.string()), "PNG")) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// Writes to a neighbouring ".partial" file and renames it over the target, so a reader never meets
// half a text and a failed write leaves an earlier file as it was.
void writeTextAtomically(const fs::path& file, const std::string& text) {
    const fs::path temporary = file.string() + ".partial";
    {
        // The inner block closes the stream before the rename. Binary mode keeps line ends as they
        // are.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // A failed open or write also leaves the stream in a failed state, so this one check
        // covers them too.
        if (!out.flush()) {
            throw std::runtime_error("cannot write " + temporary.string());
        }
    }
    fs::rename(temporary, file);
}

// Gives the path relative to the pack folder, with at least two digits: index 3 ends in "03.png",
// index 100 in "100.png".
std::string framePath(const std::string& action, std::size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "%02zu.png", index);
    return "frames/" + action + "/" + name;
}

// The manifest is written last, so that a folder holding one always has all its pictures.
void writePetPack(const fs::path& folder) {
    fs::create_directories(folder);
    nlohmann::ordered_json animations = nlohmann::ordered_json::object();
    for (const SampleAction& action : sampleActions()) {
        nlohmann::ordered_json frames = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < action.frames.size(); ++i) {
            // The same string names the file on disk and the manifest entry, which keeps the two
            // in step.
            const std::string relative = framePath(action.id, i);
            savePng(paintMochi(action.frames[i], kFrameSide), folder / relative);
            frames.push_back(relative);
        }
        nlohmann::ordered_json spec;
        spec["fps"] = action.fps;
        spec["loop"] = action.loop;
        spec["frames"] = frames;
        if (action.holdLastFrame) {
            spec["hold_last_frame"] = true;
        }
        animations[action.id] = spec;
    }
    savePng(paintMochi(stillPose(), kFrameSide), folder / "pet.png");
    savePng(paintMeadowScene(), folder / "scenes/meadow.png");
    savePng(paintStarryScene(), folder / "scenes/starry.png");

    nlohmann::ordered_json directions = nlohmann::ordered_json::object();
    for (int i = 0; i < 8; ++i) {
        // Direction i points to frame i, so the gaze action's frames must follow the order of
        // kGazeDirections.
        directions[kGazeDirections[i]] = i;
    }
    nlohmann::ordered_json manifest;
    manifest["schema_version"] = "desktop-pet/0.1";
    manifest["name"] = "糯米团子";
    manifest["character_id"] = "velvo-sample-mochi";
    manifest["animations"] = animations;
    manifest["gaze_tracking"] = {
        {"action", kGazeAction},
        // Between the eyes, measured from the top of the picture.
        {"anchor", {{"x", 0.5}, {"y", 0.58}}},
        {"dead_zone", 0.1},
        {"direction_frames", directions},
    };
    // These paths must match the scene files saved above.
    manifest["scenes"] = nlohmann::ordered_json::array({
        {{"id", "meadow"}, {"name", "春日草地"}, {"file", "scenes/meadow.png"}},
        {{"id", "starry"}, {"name", "星空小夜"}, {"file", "scenes/starry.png"}},
    });
    writeTextAtomically(folder / "manifest.json", manifest.dump(2) + "\n");
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform plugin while it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::vector<fs::path> petFolders;
    std::optional<fs::path> iconSheet;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option without its value falls through to the usage message. All arguments are read
        // before anything is drawn, so a bad command line writes no files.
        if (argument == "--pet-dir" && i + 1 < argc) {
            petFolders.emplace_back(argv[++i]);
        } else if (argument == "--icon-sheet" && i + 1 < argc) {
            iconSheet = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--pet-dir DIR]... [--icon-sheet FILE]\n", argv[0]);
            return 2;
        }
    }
    // The first failure ends the run with exit code 1; packs finished before it stay on disk.
    try {
        for (const fs::path& folder : petFolders) {
            writePetPack(folder);
        }
        if (iconSheet) {
            savePng(paintIconSheet(), *iconSheet);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velvo_sample_pet: %s\n", error.what());
        return 1;
    }
    return 0;
}
