// Check plus extraction of a generated pet pack of 4096 frames, against `unzip -q` of the same
// archive, timed side by side in each iteration; the "ratio" counter is ours over unzip's.
#include "library/petpack_archive.h"
#include "platform/child_process.h"
#include "platform/files.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <random>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Split evenly over 16 actions, 256 frames each; a count that is not a multiple of 16 would lose
// the remainder in the integer division.
constexpr int kFrames = 4096;
constexpr int kFrameSide = 128;

// A pack laid out like a real one (manifest, pet.png, one folder per action) whose frames are
// drawn shapes with noise, so they compress like artwork.
struct GeneratedArchive {
    // Must stay declared before archive, whose initialiser calls folder.path(): members are
    // initialised in the order of declaration.
    velvo::platform::PrivateTemporaryDirectory folder{"velvo-bench-archive-"};
    fs::path archive = folder.path() / "sample.petpack";

    // Writes the frames, collects their paths as JSON text on the way, then writes the manifest
    // and zips the folder. A failing zip throws, so no benchmark runs on a broken sample.
    GeneratedArchive() {
        fs::path pack = folder.path() / "pack";
        std::mt19937 random(7);
        std::string animations;
        for (int action = 0; action < 16; ++action) {
            std::string id = "action" + std::to_string(action);
            fs::create_directories(pack / "frames" / id);
            std::string frames;
            for (int i = 0; i < kFrames / 16; ++i) {
                QImage image(kFrameSide, kFrameSide, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setBrush(QColor(231, 143, 54));
                // The ellipse moves down by 0 to 7 pixels in a cycle of eight frames. At its
                // lowest it ends at 19 + 96 = 115, still inside the 128-pixel side.
                painter.drawEllipse(QRectF(12, 12 + i % 8, 104, 96));
                // The painter has to let go of the image before setPixel writes to it directly.
                painter.end();
                // 128 × 128 / 16 makes 1024 noise pixels per frame. Positions may repeat, so at
                // most one pixel in sixteen changes. They are opaque, so their premultiplied and
                // plain values are the same.
                for (int n = 0; n < kFrameSide * kFrameSide / 16; ++n) {
                    image.setPixel(static_cast<int>(random() % kFrameSide),
                                   static_cast<int>(random() % kFrameSide),
                                   qRgba(random() % 256, random() % 256, random() % 256, 255));
                }
                char name[16];
                std::snprintf(name, sizeof name, "%04d.png", i);
                std::string relative = "frames/" + id + "/" + name;
                image.save(QString::fromStdString((pack / relative).string()), "PNG");
                // Only the first entry goes without a leading comma, which gives a valid JSON list
                // without trimming a trailing one.
                frames += (frames.empty() ? "\"" : ", \"") + relative + "\"";
            }
            animations += (animations.empty() ? "" : ", ") + std::string("\"") + id +
                          "\": {\"fps\": 12, \"loop\": true, \"frames\": [" + frames + "]}";
        }
        std::ofstream(pack / "manifest.json")
            << "{\"name\": \"Bench\", \"animations\": {" << animations << "}}\n";
        // With sh -c the first argument after the script is $0 and the next $1, here the pack
        // folder and the archive. Passing them this way keeps the paths out of the script text.
        // The cd makes the entries relative to the pack, so manifest.json sits at the root of the
        // archive.
        auto zip = velvo::platform::runProcess(
            "/bin/sh", {"-c", "cd \"$0\" && zip -q -r \"$1\" .", pack.string(), archive.string()},
            {}, 600s, 1 << 20);
        if (zip.exitStatus != 0) {
            throw std::runtime_error("zip failed: " + zip.output);
        }
    }
};

void checkAndExtractAgainstUnzip(benchmark::State& state) {
    // Static, so the costly pack is generated once even if the library calls this function again,
    // and always before the timed loop.
    static GeneratedArchive sample;
    // The benchmark runs from bin/, where the library finds the extractor by itself.
    using Clock = std::chrono::steady_clock;
    double ours = 0;
    double unzip = 0;
    for (auto _ : state) {
        // Both sides get a new empty folder in each iteration, so neither extraction meets files
        // from an earlier one. The folders are created before the first clock reading.
        velvo::platform::PrivateTemporaryDirectory ourStaging("velvo-bench-staging-");
        velvo::platform::PrivateTemporaryDirectory unzipStaging("velvo-bench-unzip-");

        auto start = Clock::now();
        velvo::preflightPetPack(sample.archive);
        velvo::extractPetPack(sample.archive, ourStaging.path());
        std::chrono::duration<double> oursElapsed = Clock::now() - start;

        start = Clock::now();
        auto run = velvo::platform::runProcess(
            "/usr/bin/unzip", {"-q", sample.archive.string(), "-d", unzipStaging.path().string()},
            {{"LC_ALL", "C"}}, 600s, 1 << 20);
        std::chrono::duration<double> unzipElapsed = Clock::now() - start;
        if (run.exitStatus != 0) {
            // After SkipWithError the loop has to be left by hand. The failed unzip time is not
            // added to the totals.
            state.SkipWithError("unzip failed");
            break;
        }
        // Only our part is handed over as the iteration time; unzip's share appears in the
        // counters alone.
        state.SetIterationTime(oursElapsed.count());
        ours += oursElapsed.count();
        unzip += unzipElapsed.count();
    }
    // kAvgIterations makes the library divide the total by the iteration count, so both values are
    // milliseconds per run.
    state.counters["ours_ms"] = benchmark::Counter(ours * 1000, benchmark::Counter::kAvgIterations);
    state.counters["unzip_ms"] =
        benchmark::Counter(unzip * 1000, benchmark::Counter::kAvgIterations);
    // Taken from the totals, so no averaging is needed. The guard gives 0 when the very first
    // unzip failed and there is nothing to divide by.
    state.counters["ratio"] = unzip > 0 ? ours / unzip : 0;
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(sample.archive)) / 1e6;
}

BENCHMARK(checkAndExtractAgainstUnzip)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

BENCHMARK_MAIN();
