/*
 * Builds throwaway pet directories, each with PNG frames and a manifest.json, and times
 * validatePetDirectory on them in its strict, full and quick modes. There are two fixtures: a
 * single pet whose frames add up to the pixel limit, and a library of 200 small pets. Each fixture
 * is a function-local static, so it is built at the first call and later calls get the same paths.
 * Every benchmark fetches its fixture before its timing loop, which keeps the slow PNG writing out
 * of the measured time. The strict and full benchmarks share one directory, so their times can be
 * compared directly.
 */
#include "library/pet_directory_validation.h"
#include "platform/files.h"

#include <QImage>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace {

using velvo::PetDirectoryValidationMode;
using velvo::validatePetDirectory;
namespace fs = std::filesystem;

// The seed shifts the red ramp and sets the blue level, so the 128 consecutively seeded frames of
// one action all differ. Missing parent folders are created first, which also makes the pet's own
// directory.
void writePNG(const fs::path& file, int width, int height, int seed) {
    fs::create_directories(file.parent_path());
    QImage image(width, height, QImage::Format_ARGB32);
    // Some structure, as drawn frames have, so decoding does real work.
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // A filled circle about the centre, compared by squared distance to avoid a square
            // root. At 220 × 221 the limit is 220 * 220 / 5 = 9680, a radius of about 98 pixels,
            // so the circle fits and the corners stay transparent.
            bool inside = (x - width / 2) * (x - width / 2) + (y - height / 2) * (y - height / 2) <
                          (width * width) / 5;
            line[x] = inside ? qRgba((x + seed) & 255, (y * 3) & 255, (seed * 7) & 255, 255)
                             : qRgba(0, 0, 0, 0);
        }
    }
    image.save(QString::fromStdString(file.string()), "PNG");
}

// The directory must already exist, because ofstream creates no folders; both callers write a PNG
// into it first. The temporary stream closes at the end of its statement, so the manifest is
// complete on return.
void writeManifest(const fs::path& directory, const nlohmann::json& animations) {
    nlohmann::json manifest = {
        {"name", "Bench"}, {"schema_version", "desktop-pet/0.1"}, {"animations", animations}};
    std::ofstream(directory / "manifest.json") << manifest.dump();
}

// 32 actions of 128 distinct 220 × 221 frames each (4096 paths) and a 960 × 888 pet.png:
// exactly 200,000,000 pixels, every budget at its limit.
const fs::path& limitPet() {
    // Static like the path below, because the returned directory has to stay usable after this
    // call. It is declared first since the lambda builds inside it.
    static velvo::platform::PrivateTemporaryDirectory root("velvo-bench-");
    static fs::path pet = [] {
        fs::path directory = root.path() / "limit";
        nlohmann::json animations = nlohmann::json::object();
        for (int action = 0; action < 32; ++action) {
            std::string id = action == 0 ? "idle" : "action" + std::to_string(action);
            nlohmann::json frames = nlohmann::json::array();
            for (int frame = 0; frame < 128; ++frame) {
                char name[64];
                // The same relative name places the file under the directory and goes into the
                // manifest, so the two cannot drift apart. Action 1, frame 5 gives
                // sprites/action1/0005.png with seed 133.
                std::snprintf(name, sizeof name, "sprites/%s/%04d.png", id.c_str(), frame);
                writePNG(directory / name, 220, 221, action * 128 + frame);
                frames.push_back(name);
            }
            animations[id] = {{"fps", 12}, {"loop", true}, {"frames", frames}};
        }
        // The frames take 4096 × 48,620 = 199,147,520 pixels and this picture 852,480, which
        // together make the 200,000,000. Changing any size or count moves the total off the limit.
        writePNG(directory / "pet.png", 960, 888, 1);
        writeManifest(directory, animations);
        return directory;
    }();
    return pet;
}

// 200 ordinary pets: eight actions of eight 256 × 277 frames each.
const std::vector<fs::path>& libraryPets() {
    static velvo::platform::PrivateTemporaryDirectory root("velvo-bench-");
    static std::vector<fs::path> pets = [] {
        std::vector<fs::path> made;
        for (int pet = 0; pet < 200; ++pet) {
            fs::path directory = root.path() / ("pet" + std::to_string(pet));
            nlohmann::json animations = nlohmann::json::object();
            for (const char* id :
                 {"idle", "walk", "sleep", "react", "greet", "observe", "pickup", "land"}) {
                nlohmann::json frames = nlohmann::json::array();
                for (int frame = 0; frame < 8; ++frame) {
                    std::string name =
                        std::string("sprites/") + id + "/" + std::to_string(frame) + ".png";
                    // Only idle's first frame is looked at by quick validation; the others
                    // share one file so that setting up stays quick.
                    frames.push_back(name);
                }
                animations[id] = {{"fps", 8}, {"loop", true}, {"frames", frames}};
            }
            // The one frame written for each pet, while its manifest lists 64 paths.
            writePNG(directory / "sprites/idle/0.png", 256, 277, pet);
            writeManifest(directory, animations);
            made.push_back(directory);
        }
        return made;
    }();
    return pets;
}

void BM_FullValidationDecodingEveryFrameAtTheLimits(benchmark::State& state) {
    const fs::path& pet = limitPet();
    for (auto _ : state) {
        benchmark::DoNotOptimize(validatePetDirectory(pet, PetDirectoryValidationMode::strict));
    }
    state.SetLabel("32 actions, 4096 frames, 200,000,000 pixels; time per pet (goal <= 1500 ms)");
}
BENCHMARK(BM_FullValidationDecodingEveryFrameAtTheLimits)->Unit(benchmark::kMillisecond);

void BM_FullValidationHeadersOnlyAtTheLimits(benchmark::State& state) {
    const fs::path& pet = limitPet();
    for (auto _ : state) {
        benchmark::DoNotOptimize(validatePetDirectory(pet, PetDirectoryValidationMode::full));
    }
    state.SetLabel("the journal recovery's check; time per pet");
}
BENCHMARK(BM_FullValidationHeadersOnlyAtTheLimits)->Unit(benchmark::kMillisecond);

// One iteration checks the whole library, so the reported time is for 200 pets and the counter
// below gives the time for one.
void BM_QuickValidationOf200Pets(benchmark::State& state) {
    const std::vector<fs::path>& pets = libraryPets();
    for (auto _ : state) {
        for (const fs::path& pet : pets) {
            benchmark::DoNotOptimize(validatePetDirectory(pet, PetDirectoryValidationMode::quick));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pets.size()));
    // The rate divides the pets checked by the elapsed seconds, and the inversion turns that into
    // seconds per pet. For example, 2000 pets in 0.1 s is 20,000 per second, or 50 microseconds
    // each.
    state.counters["per_pet_us"] = benchmark::Counter(
        static_cast<double>(state.iterations() * pets.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    state.SetLabel("the library scan's check of 200 pets");
}
BENCHMARK(BM_QuickValidationOf200Pets)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
