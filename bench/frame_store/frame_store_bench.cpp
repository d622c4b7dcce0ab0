// Frames per second through the frame store on a generated pack: cold (every frame read and
// decoded from its PNG) and warm (every frame already in the cache).
#include "pet/animation_image_cache.h"
#include "pet/frame_store.h"

#include "platform/files.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <random>

namespace {

// The number of files in each pack and also the loop bound in both benchmarks, so every pass asks
// for each frame exactly once.
constexpr int framesPerPack = 96;

// A pack of PNG frames with the given side, drawn with shapes and noise so that they compress
// and decode like real artwork rather than flat colour.
struct GeneratedPack {
    velvo::platform::PrivateTemporaryDirectory folder{"velvo-bench-frames-"};
    std::vector<std::string> paths;

    explicit GeneratedPack(int side) {
        // Seeded with the side, so each size has its own noise that is the same on every run.
        std::mt19937 random(side);
        std::filesystem::create_directories(folder.path() / "idle");
        for (int i = 0; i < framesPerPack; ++i) {
            QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(QColor(231, 143, 54));
            // Shapes scale with the side, while the vertical shift of 0 to 7 pixels does not. At
            // side 128 the ellipse ends at most at 12.8 + 7 + 96 = 115.8, inside the image.
            painter.drawEllipse(QRectF(side * 0.1, side * 0.1 + i % 8, side * 0.8, side * 0.75));
            painter.setBrush(QColor(82, 60, 49));
            painter.drawEllipse(QRectF(side * 0.3, side * 0.35, side * 0.08, side * 0.1));
            painter.drawEllipse(QRectF(side * 0.62, side * 0.35, side * 0.08, side * 0.1));
            painter.end();
            // The count grows with the area, 1024 pixels at side 128 and 16,384 at side 512, so
            // the density of the noise is the same at each size.
            for (int n = 0; n < side * side / 16; ++n) {
                const int x = static_cast<int>(random() % side);
                const int y = static_cast<int>(random() % side);
                image.setPixel(x, y, qRgba(random() % 256, random() % 256, random() % 256, 255));
            }
            // Stored relative to the pack folder; saving joins it with the folder, and the frame
            // list receives the folder and these paths separately.
            paths.push_back("idle/" + std::to_string(i) + ".png");
            image.save(QString::fromStdString((folder.path() / paths.back()).string()), "PNG");
        }
    }
};

// Creates a pack on the first request for a side and returns the same one afterwards, so the cold
// and warm runs of a size read identical files. The map owns the packs until the process exits,
// which keeps the reference valid.
GeneratedPack& packOfSide(int side) {
    static std::map<int, std::unique_ptr<GeneratedPack>> packs;
    auto& pack = packs[side];
    if (!pack) {
        pack = std::make_unique<GeneratedPack>(side);
    }
    return *pack;
}

void coldCache(benchmark::State& state) {
    GeneratedPack& pack = packOfSide(static_cast<int>(state.range(0)));
    std::int64_t frames = 0;
    for (auto _ : state) {
        // A new list with its own empty cache in every iteration is what makes the pass cold. The
        // operating system may still serve the files from memory, so this measures reading and
        // decoding rather than the disk.
        velvo::LazyAnimationFrames list(pack.folder.path(), pack.paths,
                                        std::make_shared<velvo::AnimationImageCache>());
        for (int i = 0; i < framesPerPack; ++i) {
            benchmark::DoNotOptimize(list.image(i));
        }
        frames += framesPerPack;
    }
    // kIsRate divides the total by the measured time: ten passes of 96 frames in two seconds would
    // show 480.
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void warmCache(benchmark::State& state) {
    GeneratedPack& pack = packOfSide(static_cast<int>(state.range(0)));
    velvo::LazyAnimationFrames list(pack.folder.path(), pack.paths,
                                    std::make_shared<velvo::AnimationImageCache>());
    // This untimed pass requests each frame once, so the cache shared with the loop below is
    // filled before timing starts. List and cache must stay outside that loop, or each pass would
    // be cold again.
    for (int i = 0; i < framesPerPack; ++i) {
        list.image(i);
    }
    std::int64_t frames = 0;
    for (auto _ : state) {
        for (int i = 0; i < framesPerPack; ++i) {
            benchmark::DoNotOptimize(list.image(i));
        }
        frames += framesPerPack;
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// The arguments are the frame sides that range(0) returns. From 128 to 1024 the number of pixels
// grows 64-fold.
BENCHMARK(coldCache)->Arg(128)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(warmCache)->Arg(128)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Image plugins are found through the application object.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // Must exist before the benchmarks run, because the packs are drawn and saved inside them. It
    // is also constructed first so that Qt takes its own options out of argc and argv before the
    // benchmark library parses the rest.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
