// A 4096-frame pet with 1 % of its frames changed, brought up to date over loopback: requests
// and bytes sent by the service, and the wall time against fetching the whole pet once as an
// archive (what a reinstall downloads) and against updating with nothing reusable.
#include "account_link/pet_link_content_hash.h"
#include "account_link/pet_link_download.h"
#include "account_link/pet_link_index_fetch.h"
#include "account_link/pet_link_request.h"
#include "account_link/pet_link_update_pipeline.h"
#include "library/pet_adoption.h"
#include "platform/dispatch.h"
#include "platform/files.h"
#include "support/account_test_server.h"
#include "support/test_files.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <random>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using velvo::testing::AccountTestServer;
using Files = std::map<std::string, std::string>;

constexpr int frameCount = 4096;
// With 4096 frames this makes 67,108,864 bytes of frame data, 64 MiB, per version of the pet.
constexpr int frameBytes = 16'384;

// Two calls with the same changedEvery and different versions differ only in the first byte of
// every changedEvery-th frame. The seed is fixed and each frame draws all its random bytes first,
// so the version never shifts the sequence. Zero or less leaves every frame unstamped.
Files petFiles(int changedEvery, int version) {
    std::mt19937 random(11);
    Files files{{"manifest.json", R"({"name":"Bench"})"}};
    std::string frame(frameBytes, '\0');
    for (int i = 0; i < frameCount; ++i) {
        for (auto& byte : frame) {
            byte = static_cast<char>(random());
        }
        if (changedEvery > 0 && i % changedEvery == 0) {
            frame[0] = static_cast<char>(version);
        }
        char name[40];
        // Spreads the frames over 32 folders of 128. Frame 300 becomes sprites/a02/0044.png.
        std::snprintf(name, sizeof name, "sprites/a%02d/%04d.png", i / 128, i % 128);
        files[name] = frame;
    }
    return files;
}

// The result of one transfer. seconds covers only the stretch between the two clock readings, not
// the preparation of server and files.
struct Run {
    double seconds = 0;
    std::size_t requests = 0;
    std::int64_t bytes = 0;
};

// Brings an installed old version up to the new one on a fresh server and folder, so runs do not
// affect each other. With reuse false the same old files are on disk, but the link state holds no
// hashes for them, so nothing can be matched against the new index.
Run update(bool reuse) {
    const velvo::PetLinkDevice device{"dev-1", "s3cret"};
    AccountTestServer server;
    server.setDevice(device.id, device.secret);
    velvo::platform::PrivateTemporaryDirectory pets("velvo-bench-update-");
    velvo::platform::DispatchQueue downloads("bench.link-download", 4);
    // 1 % of 4096 frames: every 100th frame changes (41 files).
    const auto oldFiles = petFiles(100, 1);
    const auto newFiles = petFiles(100, 2);
    // Describes the pet as installed: the content hash is that of the old files, while the server
    // is later given the new ones. The per-file hashes are filled in below only when reuse is
    // wanted.
    velvo::PetLinkState link{.petId = "bench",
                             .serverBase = server.base(),
                             .localDirId = "bench",
                             .contentHash = AccountTestServer::contentHash(oldFiles),
                             .files = {}};
    for (const auto& [path, bytes] : oldFiles) {
        // Written in both modes, so the folder that adoption exchanges with exists either way and
        // the two runs differ only in the recorded hashes.
        velvo::testing::writeBytes(pets.path() / "bench" / path, bytes);
        if (reuse) {
            link.files[path] = velvo::petLinkSHA256(bytes);
        }
    }
    server.putPet({.id = "bench",
                   .name = "Bench",
                   .characterId = std::nullopt,
                   .files = newFiles,
                   .forbidden = false});
    // Captures the server and the device by reference. Both are locals of this function and
    // outlive the update that calls this.
    const velvo::PetLinkRequestMaker requests = [&](const std::string& path) {
        return velvo::petLinkRequest(server.base(), path, "GET", device, server.base());
    };
    std::int64_t downloaded = 0;
    // Holds a pointer to the downloads queue and closures over locals, so it must not outlive this
    // function. The empty members are hooks this benchmark does not supply.
    const velvo::PetLinkUpdateServices services{
        .petsDirectory = pets.path(),
        .serverBase = server.base(),
        .blobs = {.makeRequest = requests, .queue = &downloads, .download = {}},
        .mergeLocalCustomContent = {},
        .adopt =
            [&](const fs::path& staged, const std::string& target) {
                // The exchange swaps the two folders, so afterwards the staged path holds the old
                // version. That is why the next line removes it; with the order reversed the new
                // pet would be deleted.
                velvo::systemAdoptionRename(staged, pets.path() / target,
                                            velvo::PetAdoptionRename::exchange);
                fs::remove_all(staged);
                velvo::PetRecord record;
                record.id = target;
                return record;
            },
        .saveState = [](const velvo::PetLinkState&) {},
        .makeUUID = {},
    };
    Run run;
    // The clock starts after the files were generated, hashed and written, so only the index fetch
    // and the update itself are measured.
    const auto start = Clock::now();
    const auto index = velvo::fetchPetLinkIndex(link, requests);
    // The callback overwrites downloaded with each progress figure instead of adding them up, so
    // it ends at the last one reported.
    velvo::applyPetLinkUpdate(link, *index, services,
                              [&](std::int64_t done, std::int64_t) { downloaded = done; });
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The server was created for this call alone, so its request list covers the index and
    // whatever the update fetched after it.
    run.requests = server.requests().size();
    run.bytes = downloaded;
    return run;
}

// Fetches the same new version that update() ends with, but as one archive. Nothing is unpacked,
// so the time is that of the download alone.
Run archive() {
    const velvo::PetLinkDevice device{"dev-1", "s3cret"};
    AccountTestServer server;
    server.setDevice(device.id, device.secret);
    server.putPet({.id = "bench",
                   .name = "Bench",
                   .characterId = std::nullopt,
                   .files = petFiles(100, 2),
                   .forbidden = false});
    velvo::platform::PrivateTemporaryDirectory folder("velvo-bench-archive-");
    const auto request = velvo::petLinkRequest(server.base(), "/api/client/pets/bench/archive",
                                               "GET", device, server.base());
    Run run;
    const auto start = Clock::now();
    velvo::petLinkDownload(request, folder.path() / "pet.petpack",
                           velvo::petLinkDownloadMaximumBytes);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.requests = server.requests().size();
    // Taken from the size of the file on disk, since this download is given no progress callback.
    run.bytes = static_cast<std::int64_t>(fs::file_size(folder.path() / "pet.petpack"));
    return run;
}

void BM_UpdateOfOnePercentAgainstWholePet(benchmark::State& state) {
    Run changed;
    Run whole;
    Run nothingReused;
    for (auto _ : state) {
        // Each call builds its own server and files, and the assignments keep only the latest
        // results. That fits the single iteration registered below; with more, the counters would
        // show just the last one.
        changed = update(true);
        whole = archive();
        nothingReused = update(false);
    }
    state.counters["update_s"] = changed.seconds;
    state.counters["update_requests"] = static_cast<double>(changed.requests);
    state.counters["update_bytes"] = static_cast<double>(changed.bytes);
    state.counters["archive_s"] = whole.seconds;
    state.counters["archive_bytes"] = static_cast<double>(whole.bytes);
    state.counters["no_reuse_s"] = nothingReused.seconds;
    state.counters["no_reuse_requests"] = static_cast<double>(nothingReused.requests);
    // Below 1 means the update beat the whole archive. Both ratios use the inner clock readings
    // and so leave out the preparation.
    state.counters["update_over_archive"] = changed.seconds / whole.seconds;
    state.counters["update_over_no_reuse"] = changed.seconds / nothingReused.seconds;
}
// The time the library prints for the iteration includes generating the pets and filling the
// servers, so the counters are the figures to read.
BENCHMARK(BM_UpdateOfOnePercentAgainstWholePet)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
