// The first install of a large account pet (4096 frames, about 45 MB) over loopback against the
// standard tools doing the download and the unpacking alone: curl fetching the same archive, then
// the archive check and the extraction. Reports both times, their ratio and the growth of the
// resident set during the install.
#include "../process_usage.h"
#include "app/app_delegate.h"
#include "library/petpack_archive_extract.h"
#include "platform/files.h"
#include "support/account_test_server.h"
#include "support/memory_pet_link_secret_store.h"

#include <QBuffer>
#include <QImage>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using velvo::bench::secondsOf;

// 16 actions of 256 frames of 56 × 56 noise: 4096 frames of about 11 KB each.
velvo::testing::AccountTestPet largePet() {
    // Builds the whole pet in memory: files maps each relative path to its bytes, and the manifest
    // is added last because it lists every frame path gathered on the way.
    velvo::testing::AccountTestPet pet;
    pet.id = "large";
    pet.name = "Large";
    const char* actions[] = {"idle",    "lookaround", "sleep",   "react",  "walk",    "greet",
                             "observe", "pickup",     "land",    "petted", "stretch", "kiss",
                             "hug",     "hoist",      "propose", "wave"};
    std::mt19937 random(11);
    nlohmann::json animations = nlohmann::json::object();
    for (const char* action : actions) {
        nlohmann::json frames = nlohmann::json::array();
        for (int index = 0; index < 256; ++index) {
            QImage image(56, 56, QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y) {
                // Format_ARGB32 keeps each pixel as one 32-bit word with alpha in the top byte, so
                // a scan line can be filled as an array of quint32.
                auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    // The mask forces alpha to 255 and leaves the colour bits random. Noise gives
                    // PNG almost nothing to compress, which keeps the frames large despite their
                    // small side.
                    line[x] = random() | 0xff000000u;
                }
            }
            QByteArray bytes;
            QBuffer buffer(&bytes);
            // The buffer must be open for writing before save can encode into it; the PNG then
            // lands in bytes.
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            char path[64];
            // The same string, such as idle/0000.png, is the key of the file and the entry in the
            // manifest. If the two were built differently, the manifest would name frames the pet
            // does not have.
            std::snprintf(path, sizeof path, "%s/%04d.png", action, index);
            pet.files[path] = bytes.toStdString();
            frames.push_back(path);
        }
        animations[action] = {{"fps", 12}, {"loop", true}, {"frames", frames}};
    }
    pet.files["manifest.json"] =
        nlohmann::json{{"name", "Large"}, {"animations", animations}}.dump();
    return pet;
}

// Reads a field of this process's own status. atol takes the leading number and stops at the unit
// behind it; a text without a number gives 0.
long kilobytesOf(const std::string& field) {
    return std::atol(velvo::bench::processStatusField(getpid(), field).c_str());
}

void BM_InstallAgainstCurlAndExtraction(benchmark::State& state) {
    velvo::platform::PrivateTemporaryDirectory home("velvo-bench-install-");
    // The XDG folders are redirected before the AppDelegate is constructed, so paths resolved from
    // them lie in the temporary home and not in the user's own data.
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    velvo::testing::AccountTestServer server;
    server.setDevice("bench", "bench-secret");
    const velvo::testing::AccountTestPet pet = largePet();
    server.putPet(pet);
    std::int64_t bytes = 0;
    // Sums the unpacked file contents, so pet_MB is the size of the pet and not that of the
    // archive sent over the wire.
    for (const auto& [path, content] : pet.files) {
        bytes += static_cast<std::int64_t>(content.size());
    }

    // Declared before app, which is handed a pointer to it: locals are destroyed in reverse order,
    // so the store outlives its user.
    velvo::testing::MemoryPetLinkSecretStore secrets;
    velvo::AppDelegate app;
    app.setPetLinkSecretStoreForTesting(&secrets);
    // The install needs a paired device, so the credentials registered with the server and its
    // base address are stored once, before the loop and outside the timing.
    app.petLinkDeviceStore().save(
        {.id = "bench", .secret = "bench-secret", .serverBase = server.base()},
        app.petLinkCredentialFallbackURL());
    app.savePairedServerBase(server.base());

    const fs::path work = home.path() / "reference";
    // The bearer token is the device id, a dot and the secret, the same pair that was given to
    // setDevice above.
    const std::string curl = "curl -s -H 'Authorization: Bearer bench.bench-secret' -o '" +
                             (work / "archive.petpack").string() + "' '" +
                             server.url("/api/client/pets/large/archive") + "'";
    double ours = 0;
    double reference = 0;
    long peakGrowth = 0;
    long serverGrowth = 0;
    for (auto _ : state) {
        // The peak of the resident set is measured from here.
        std::ofstream("/proc/self/clear_refs") << "5";
        // Writing 5 to clear_refs resets VmHWM to the current resident size. The temporary stream
        // closes at the end of its statement, so the reset has reached the kernel before this
        // baseline is read.
        const long before = kilobytesOf("VmRSS");
        ours += secondsOf([&] {
            const velvo::PetRecord installed = app.installPet("large", server.base(), {});
            benchmark::DoNotOptimize(installed.id);
        });
        // Keeps the worst iteration instead of an average. With a baseline of 90,000 kB and a peak
        // of 131,000 kB, the growth is 41,000 kB.
        peakGrowth = std::max(peakGrowth, kilobytesOf("VmHWM") - before);
        // Takes the install back so that the next iteration is a first install again: the pets
        // folder and the link store go, and the paired server base is written anew. None of this
        // is timed.
        fs::remove_all(*app.petsDirectoryURL());
        fs::remove(*app.petLinkStoreURL());
        app.savePairedServerBase(server.base());

        // Also creates the parent folder that curl writes the archive into, since curl does not
        // make it by itself here. It is needed in every iteration because the whole work folder is
        // removed at the end.
        fs::create_directories(work / "out");
        // The same download by curl: what the in-process test server itself adds to the peak.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long referenceBefore = kilobytesOf("VmRSS");
        // The three steps run strictly one after another, so the reference is the sum of download,
        // check and extraction.
        reference += secondsOf([&] {
            if (std::system(curl.c_str()) != 0) {
                throw std::runtime_error("curl failed");
            }
            velvo::AppDelegate::preflightPetPack(work / "archive.petpack");
            velvo::AppDelegate::extractPetPack(work / "archive.petpack", work / "out");
        });
        // curl is a separate process and its memory does not appear in this figure. The measured
        // stretch also spans the check and extraction calls.
        serverGrowth = std::max(serverGrowth, kilobytesOf("VmHWM") - referenceBefore);
        fs::remove_all(work);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["pet_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["install_s"] = ours / runs;
    state.counters["curl_check_extract_s"] = reference / runs;
    state.counters["ratio"] = ours / reference;
    // The status fields are in kB of 1024 bytes, so this gives binary megabytes, whereas pet_MB
    // above is decimal.
    state.counters["peak_rss_growth_MB"] = static_cast<double>(peakGrowth) / 1024.0;
    state.counters["server_share_MB"] = static_cast<double>(serverGrowth) / 1024.0;
}
BENCHMARK(BM_InstallAgainstCurlAndExtraction)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
