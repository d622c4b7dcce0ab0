// The library window's costs, in one process on the platform Qt is given (offscreen unless
// QT_QPA_PLATFORM says otherwise), over a throwaway data folder:
//   open     time to open the window and to switch the selected pet, with 1000 pets
//   cpu      the process's CPU share with the pet alone, with the preview playing, and with the
//            window minimised
//   memory   the preview's decoded-frame memory and the process's peak memory while it loops an
//            action of a pet at the pack budgets
#include "app/app_delegate.h"
#include "library_window/pet_list_view.h"
#include "pet/pet_view.h"
#include "pet/pet_window.h"
#include "process_usage.h"

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QRandomGenerator>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace fs = std::filesystem;
using namespace velvo;

namespace {

// Relies on main having set XDG_DATA_HOME to the throwaway folder first; with the variable unset,
// getenv would hand a null pointer to the path constructor.
fs::path petsFolder() {
    return fs::path(std::getenv("XDG_DATA_HOME")) / "Velvo" / "pets";
}

// Writes a complete pet folder: square frames of `side` pixels under idle, a 64 x 64 pet.png and a
// manifest that lists the frames in playing order.
void writePet(const fs::path& directory, const std::string& name, int frames, int side,
              bool noise) {
    fs::create_directories(directory / "idle");
    nlohmann::json list = nlohmann::json::array();
    for (int index = 0; index < frames; ++index) {
        QImage image(side, side, QImage::Format_ARGB32);
        // 37 shares no factor with 360, so the hue repeats only after 360 frames: frame 10 gets
        // hue 10 (370 % 360), and 190 frames all differ.
        image.fill(QColor::fromHsv((index * 37) % 360, 180, 230));
        if (noise) {
            auto* random = QRandomGenerator::global();
            for (int y = 0; y < side; ++y) {
                auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
                for (int x = 0; x < side; x += 3) {
                    // Random bits in every third pixel keep the PNG from compressing to almost
                    // nothing, as a flat colour would. The OR forces alpha to 255, so the frame
                    // stays opaque.
                    line[x] = 0xff000000u | random->generate();
                }
            }
        }
        const std::string relative = "idle/" + std::to_string(index) + ".png";
        image.save(QString::fromStdString((directory / relative).string()), "PNG");
        list.push_back(relative);
    }
    QImage picture(64, 64, QImage::Format_ARGB32);
    picture.fill(QColor(231, 143, 54));
    picture.save(QString::fromStdString((directory / "pet.png").string()), "PNG");
    const nlohmann::json manifest = {
        {"name", name},
        {"animations", {{"idle", {{"fps", 12}, {"loop", true}, {"frames", list}}}}}};
    // The temporary stream is closed at the end of this statement, so the manifest is fully on
    // disk when the function returns.
    std::ofstream(directory / "manifest.json") << manifest.dump();
}

// Waits inside a nested event loop rather than sleeping, so that timers, animation and painting
// carry on meanwhile.
void runFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU time used divided by the wall time that really passed, since the event loop may overrun the
// request. 100 means one core kept busy: 0.5 s of CPU over 10 s gives 5. Several busy threads can
// take it above 100.
double cpuShare(double seconds) {
    const double before = bench::processCpuSeconds(::getpid());
    QElapsedTimer wall;
    wall.start();
    runFor(seconds);
    const double used = bench::processCpuSeconds(::getpid()) - before;
    return 100.0 * used / (static_cast<double>(wall.nsecsElapsed()) / 1e9);
}

int openAndSwitch() {
    for (int index = 0; index < 1000; ++index) {
        char id[16];
        std::snprintf(id, sizeof id, "pet%04d", index);
        writePet(petsFolder() / id, std::string("Pet ") + id, 3, 16, false);
    }
    AppDelegate application;
    application.isPlayerMode = true;
    QElapsedTimer timer;
    timer.start();
    // Timed on its own before any window exists, so that building the index does not count towards
    // the first open below.
    application.availablePets(true);
    std::printf("first scan of 1000 pets (builds the index): %.1f ms\n",
                timer.nsecsElapsed() / 1e6);

    timer.restart();
    application.showPetLibrary();
    // Handles the events that opening has queued, so that their cost falls inside the measured
    // time.
    QApplication::processEvents();
    std::printf("first open of the library window: %.1f ms\n", timer.nsecsElapsed() / 1e6);
    for (int round = 0; round < 3; ++round) {
        timer.restart();
        application.showPetLibrary();
        QApplication::processEvents();
        std::printf("open again (full render): %.1f ms\n", timer.nsecsElapsed() / 1e6);
    }
    auto* table = qobject_cast<PetTableView*>(application.libraryPetTable.data());
    double total = 0;
    double worst = 0;
    constexpr int switches = 40;
    for (int index = 1; index <= switches; ++index) {
        timer.restart();
        // Visits rows 24, 48 and so on up to 960, so each step selects a different row among the
        // 1000 pets. More than 41 switches would run past the last row, 999.
        table->selectRow(index * 24);
        QApplication::processEvents();
        const double ms = timer.nsecsElapsed() / 1e6;
        total += ms;
        worst = std::max(worst, ms);
    }
    std::printf("switching the selected pet: %.1f ms on average, %.1f ms at worst (%d switches)\n",
                total / switches, worst, switches);
    return 0;
}

int cpu(double seconds) {
    const fs::path sample = fs::path(VELVO_BUILD_DIR) / "sample-pet";
    fs::create_directories(petsFolder());
    fs::copy(sample, petsFolder() / "mochi", fs::copy_options::recursive);
    AppDelegate application;
    application.isPlayerMode = true;
    // front() needs a non-empty list, so the sample pet has to be copied in before this scan.
    application.activate(application.availablePets(true).front(), false);
    // Lets the start-up work settle so that it is not counted in the share; the shorter waits
    // below do the same after each window change.
    runFor(2);
    std::printf("pet alone: %.2f %% of one core\n", cpuShare(seconds));
    application.showPetLibrary();
    runFor(1);
    std::printf("library window open, preview playing: %.2f %% of one core\n", cpuShare(seconds));
    application.welcomeWindow->showMinimized();
    runFor(1);
    std::printf("library window minimised: %.2f %% of one core (preview timer %s)\n",
                cpuShare(seconds),
                application.libraryActionPreview->isTimerRunning() ? "running" : "stopped");
    application.welcomeWindow->showNormal();
    application.welcomeWindow->close();
    runFor(1);
    std::printf("library window closed: %.2f %% of one core\n", cpuShare(seconds));
    return 0;
}

int memory() {
    // The pack budgets: 4096 frame paths and 200,000,000 pixels, 1024 pixels a side at most:
    // 190 distinct frames of 1024 x 1024 named over and over.
    const fs::path pet = petsFolder() / "budget";
    // 190 x 1024 x 1024 is 199,229,440 pixels, just inside the budget; a 191st frame would exceed
    // it.
    writePet(pet, "Budget", 190, 1024, true);
    // Keeps the name, fps and loop settings and replaces just the frame list. The reading stream
    // is gone before the same file is reopened for writing.
    auto manifest = nlohmann::json::parse(std::ifstream(pet / "manifest.json"));
    nlohmann::json frames = nlohmann::json::array();
    for (int index = 0; index < 4096; ++index) {
        // Path 190 wraps round to idle/0.png. 4096 is 21 full rounds of 190 plus 106, so the first
        // 106 frames are named once more than the rest.
        frames.push_back("idle/" + std::to_string(index % 190) + ".png");
    }
    manifest["animations"]["idle"]["frames"] = frames;
    std::ofstream(pet / "manifest.json") << manifest.dump();

    // VmHWM is a high-water mark that does not fall when memory is freed, so this baseline already
    // includes the peak of encoding the frames above.
    std::printf("peak memory before the window: %s\n",
                bench::processStatusField(::getpid(), "VmHWM").c_str());
    AppDelegate application;
    application.isPlayerMode = true;
    QElapsedTimer timer;
    timer.start();
    application.showPetLibrary();
    QApplication::processEvents();
    std::printf("open on the budget pet: %.1f ms\n", timer.nsecsElapsed() / 1e6);
    ActionPreviewView* preview = application.libraryActionPreview;
    // Paused so that the loop below drives the frames back to back instead of at the animation's
    // own rate.
    preview->pause();
    timer.restart();
    for (int tick = 0; tick < 4096; ++tick) {
        preview->tick();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    // Nothing resets the counters before the loop, so they also cover decodes made while the
    // window opened.
    const auto& cache = *application.previewAnimations().frames();
    std::printf("one loop of 4096 frames: %.2f s (%.1f ms a frame), %lld decodes\n", seconds,
                seconds * 1000 / 4096, static_cast<long long>(cache.decodeCount()));
    std::printf("decoded preview frames: peak %.1f MiB, limit %.1f MiB, frame %dx%d\n",
                cache.peakCost() / 1048576.0, cache.costLimit() / 1048576.0,
                preview->shownImage().width(), preview->shownImage().height());
    std::printf("peak memory of the process: %s\n",
                bench::processStatusField(::getpid(), "VmHWM").c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "open";
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char base[] = "/tmp/velvo-library-window-bench-XXXXXX";
    if (!::mkdtemp(base)) {
        return 2;
    }
    // Set before the QApplication and any AppDelegate exist, and overwriting existing values, so
    // that the bench works on the throwaway folders and not the user's own.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        const fs::path folder = fs::path(base) / name;
        fs::create_directories(folder);
        ::setenv(name, folder.c_str(), 1);
    }
    if (!std::getenv("QT_QPA_PLATFORM")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    // Stays 1 when the mode is none of the three known names.
    int status = 1;
    if (mode == "open") {
        status = openAndSwitch();
    } else if (mode == "cpu") {
        status = cpu(argc > 2 ? std::atof(argv[2]) : 10);
    } else if (mode == "memory") {
        status = memory();
    }
    // The error code overload does not throw on a failed removal, so the mode's status is still
    // returned. Each mode's AppDelegate is local to its function and already destroyed here.
    std::error_code ignored;
    fs::remove_all(base, ignored);
    return status;
}
