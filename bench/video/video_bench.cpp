// Seconds to turn a 12-second 1080p green-screen clip into its action frames, against the
// ffmpeg command extracting the same 144 frames (12 per second, bounded to 768 × 768) to PNG,
// and their ratio. Each side runs a few times; the median counts.
#include "custom_actions/video_processor.h"
#include "platform/files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// POSIX leaves this declaration to the program. It stands outside the unnamed namespace because it
// has to name the C library's own variable.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Runs a command found through PATH and waits for it. The result is true only for a normal exit
// with status 0; a failed start or death by a signal gives false. The arguments are taken by value
// because argv needs writable pointers into strings that live until the spawn.
bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    // A wait interrupted by a signal returns -1 and is tried again.
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Passes the run's number to body, so that each run can use its own folder. At least one run is
// required, since the median indexes the sorted times.
template <typename F> double medianSeconds(int runs, F&& body) {
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body(i);
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    // Three runs give index 1, the middle one; an even count such as four gives index 2, the
    // slower of the two middle times.
    return seconds[seconds.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // Text that is no number becomes 0 through atoi and is raised to one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    velvo::platform::PrivateTemporaryDirectory scratch("velvo-video-bench-");
    const fs::path clip = scratch.path() / "clip.mp4";
    std::fprintf(stderr, "making the clip...\n");
    // A red figure with a blue patch moving across a green screen, 30 frames per second.
    if (!run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-filter_complex",
              "color=c=0x00ff00:s=1920x1080:r=30:d=12[screen];"
              "color=c=red:s=500x700:r=30:d=12,drawbox=x=150:y=150:w=200:h=200:color=blue:"
              "t=fill[figure];[screen][figure]overlay=x='300+60*t':y=200",
              "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", clip.string()})) {
        std::fprintf(stderr, "cannot make the clip with ffmpeg\n");
        return 1;
    }

    int frames = 0;
    const double ours = medianSeconds(runs, [&](int i) {
        const fs::path out = scratch.path() / ("ours-" + std::to_string(i));
        frames = velvo::CustomVideoProcessor::renderFrames(clip, out, 12).frameCount;
        // The clean-up is timed, here and on the ffmpeg side alike, so it weighs on both.
        fs::remove_all(out);
    });
    const double theirs = medianSeconds(runs, [&](int i) {
        const fs::path out = scratch.path() / ("ffmpeg-" + std::to_string(i));
        // ffmpeg does not create the folder of its output pattern.
        fs::create_directory(out);
        // A height of -2 keeps the aspect ratio and rounds to an even number, so 1920 × 1080
        // becomes 768 × 432. Twelve seconds at 12 frames per second give the 144 frames.
        run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", clip.string(), "-t", "12",
             "-vf", "fps=12,scale=768:-2", "-frames:v", "144", (out / "%04d.png").string()});
        fs::remove_all(out);
    });
    std::printf("frames: %d\n", frames);
    std::printf("renderFrames (12 s 1080p clip): %.3f s\n", ours);
    std::printf("ffmpeg extracting the same frames to PNG: %.3f s\n", theirs);
    std::printf("ratio (ours / ffmpeg): %.2f (goal <= 1.00)\n", ours / theirs);
    double load[3] = {0, 0, 0};
    // The call returns how many samples it filled in, so the line is printed only when all three
    // are there.
    if (getloadavg(load, 3) == 3) {
        std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    }
    return 0;
}
