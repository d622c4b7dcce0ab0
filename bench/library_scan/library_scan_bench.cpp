// Time per library scan of 1000 pets: the first scan of a launch with a valid index (nothing is
// validated), an unchanged rescan from the in-memory cache, and a scan without the index (every
// directory quickly validated, the index written).
#include "library/library_scan.h"
#include "platform/files.h"
#include "support/pet_spec.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;
constexpr int petCount = 1000;

struct Library {
    Library() : root("velvo-scan-bench-") {
        pets = root.path() / "Velvo" / "pets";
        fs::create_directories(pets);
        // One pet written for real, then copied: the copies cost no image encoding.
        const fs::path model = velvo::testing::writePet(root.path() / "model", {.idleFrames = 4});
        for (int index = 0; index < petCount; ++index) {
            const fs::path pet = pets / ("pet-" + std::to_string(index));
            fs::copy(model, pet, fs::copy_options::recursive);
            velvo::testing::writeBytes(
                pet / "manifest.json",
                velvo::testing::manifestFor(
                    {.name = "Pet " + std::to_string(index), .idleFrames = 4})
                    .dump());
        }
        services = velvo::PetLibraryScanServices::standard(pets);
        services.recoverInterruptedCustomTransactions = [](const fs::path&) {
            return std::vector<std::string>{};
        };
    }

    velvo::platform::PrivateTemporaryDirectory root;
    fs::path pets;
    velvo::PetLibraryScanServices services;
    std::mutex lock;
};

Library& library() {
    static Library shared;
    return shared;
}

void BM_ScanWithIndex(benchmark::State& state) {
    Library& lib = library();
    std::optional<velvo::PetLibraryCache> cache;
    velvo::availablePets(lib.lock, cache, lib.services); // writes the index
    for (auto _ : state) {
        cache.reset(); // a new launch: the index stands in for the cache
        auto pets = velvo::availablePets(lib.lock, cache, lib.services);
        if (pets.size() != petCount) {
            state.SkipWithError("wrong pet count");
        }
        benchmark::DoNotOptimize(pets);
    }
    state.SetLabel("goal <= 15 ms");
}

void BM_RescanUnchanged(benchmark::State& state) {
    Library& lib = library();
    std::optional<velvo::PetLibraryCache> cache;
    velvo::availablePets(lib.lock, cache, lib.services);
    for (auto _ : state) {
        auto pets = velvo::availablePets(lib.lock, cache, lib.services);
        benchmark::DoNotOptimize(pets);
    }
}

void BM_ScanWithoutIndex(benchmark::State& state) {
    Library& lib = library();
    const fs::path indexFile = *lib.services.indexFile;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ignored;
        fs::remove(indexFile, ignored);
        std::optional<velvo::PetLibraryCache> cache;
        state.ResumeTiming();
        auto pets = velvo::availablePets(lib.lock, cache, lib.services);
        if (pets.size() != petCount) {
            state.SkipWithError("wrong pet count");
        }
        benchmark::DoNotOptimize(pets);
    }
}

BENCHMARK(BM_ScanWithIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RescanUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanWithoutIndex)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
