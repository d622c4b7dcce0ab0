// VideoFrameReader as the program has it: each call goes to the decoder module, opened once,
// the first time a movie is read.
#include "custom_actions/video_frame_decoder.h"

#include "custom_actions/video_media_error.h"
#include "platform/log.h"

#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

namespace velvo {
namespace {

// Where the module is: beside the program's own library folder, as the build tree and the
// installed tree both lay it out (bin/velvo, tests/…, lib/velvo/).
std::filesystem::path decoderModulePath() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return executable.parent_path() / VELVO_DECODER_MODULE_DIRECTORY / videoFrameDecoderModuleName;
}

struct LoadedModule {
    const VideoFrameDecoderEntry* entry = nullptr;
    std::string error;
};

const LoadedModule& decoderModule() {
    static LoadedModule module;
    static std::once_flag once;
    std::call_once(once, [] {
        const std::filesystem::path path = decoderModulePath();
        // Never closed: its code runs until the program ends.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* reason = ::dlerror();
            module.error = reason ? reason : "unknown error";
        } else if (auto* entry = ::dlsym(handle, videoFrameDecoderEntrySymbol)) {
            module.entry = reinterpret_cast<VideoFrameDecoderEntryPoint>(entry)();
        } else {
            module.error = "no entry point in " + path.string();
        }
        if (!module.entry) {
            platform::systemLog("cannot load the video decoder: " + module.error);
        }
    });
    return module;
}

} // namespace

struct VideoFrameReader::State {
    std::unique_ptr<VideoFrameDecoder> decoder;
};

VideoFrameReader::VideoFrameReader(int descriptor) : state_(std::make_unique<State>()) {
    const LoadedModule& module = decoderModule();
    if (!module.entry) {
        throw VideoMediaError(-1, "the video decoder is not available: " + module.error);
    }
    state_->decoder.reset(module.entry->open(descriptor));
}

VideoFrameReader::~VideoFrameReader() = default;

double VideoFrameReader::durationSeconds() const {
    return state_->decoder->durationSeconds();
}

bool VideoFrameReader::hasDecodableVideo() const {
    return state_->decoder->hasDecodableVideo();
}

DisplayTransform VideoFrameReader::displayTransform() const {
    return state_->decoder->displayTransform();
}

void VideoFrameReader::readFrames(const std::vector<double>& sampleTimes, int maximumSide,
                                  const FrameHandler& handler) {
    state_->decoder->readFrames(sampleTimes, maximumSide, handler);
}

void VideoFrameReader::readDecodedFrames(const std::vector<double>& sampleTimes,
                                         const DecodedFrameHandler& handler) {
    state_->decoder->readDecodedFrames(sampleTimes, handler);
}

// A frame with a picture was made by the module, so then the module is loaded.
RgbaBuffer DecodedVideoFrame::rgba(int maximumSide) const {
    RgbaBuffer result;
    if (const VideoFrameDecoderEntry* entry = decoderModule().entry) {
        entry->convert(*this, maximumSide, result);
    }
    return result;
}

} // namespace velvo
