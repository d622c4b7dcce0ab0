// VideoFrameReader as the program has it: each call goes to the decoder module, opened once,
// the first time a movie is read.
#include "custom_actions/video_frame_decoder.h"

#include "custom_actions/video_media_error.h"
#include "platform/program_module.h"

namespace velvo {
namespace {

const platform::LoadedProgramModule<VideoFrameDecoderEntry>& decoderModule() {
    return platform::loadProgramModuleOnce<VideoFrameDecoderEntry>(
        videoFrameDecoderModuleName, videoFrameDecoderEntrySymbol, "video decoder");
}

} // namespace

struct VideoFrameReader::State {
    std::unique_ptr<VideoFrameDecoder> decoder;
};

VideoFrameReader::VideoFrameReader(int descriptor) : state_(std::make_unique<State>()) {
    const auto& module = decoderModule();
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
