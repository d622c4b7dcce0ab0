#pragma once

#include <filesystem>
#include <string>

namespace velvo {

// What a movie became: the number of frame files written and the frame rate used.
struct RenderedVideoFrames {
    int frameCount = 0;
    double fps = 0;
};

// Turns a movie into the frames of one pet action: numbered 256 × 277 PNG images ("0000.png",
// "0001.png", …), keyed transparent where the movie has a green screen, cropped to the region
// visible in any frame and fitted with the character standing 6 pixels above the bottom edge;
// 6 to 12 frames per second over at most the first 12 seconds.
class CustomVideoProcessor {
public:
    CustomVideoProcessor() = delete;

    // Runs on the calling thread and blocks it for the whole work. Creates the output folder
    // when missing and replaces files of the same names. Throws CustomVideoError
    // (unreadableVideo, also for a file that is missing, not a regular file or not a movie the
    // media libraries can read; videoTooShort, noVisibleFrames, processingFailed) and the
    // file-system error of a folder or file it cannot create. Its private temporary folder is
    // gone when it returns.
    static RenderedVideoFrames renderFrames(const std::filesystem::path& source,
                                            const std::filesystem::path& outputDirectory,
                                            double requestedFPS);
    // The same for the movie open at `sourceDescriptor`, the one a caller has checked: only
    // that open file is read, whatever happens to its path meanwhile. The descriptor stays the
    // caller's.
    static RenderedVideoFrames renderFrames(int sourceDescriptor,
                                            const std::filesystem::path& outputDirectory,
                                            double requestedFPS);
};

// The name of frame file `index`: "%04d.png".
std::string customVideoFrameName(int index);

} // namespace velvo
