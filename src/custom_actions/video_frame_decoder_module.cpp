// The entry point of the video decoder module (built as a module of its own, not into the
// program): VideoFrameReader's FFmpeg implementation behind the decoder interface.
#include "custom_actions/video_frame_decoder.h"

namespace velvo {
namespace {

// Forwards each call unchanged to a VideoFrameReader, which inside this module is the FFmpeg one.
// The program sees only the abstract base, so it needs no FFmpeg symbols.
class FfmpegVideoFrameDecoder final : public VideoFrameDecoder {
public:
    explicit FfmpegVideoFrameDecoder(int descriptor) : reader_(descriptor) {}
    double durationSeconds() const override { return reader_.durationSeconds(); }
    bool hasDecodableVideo() const override { return reader_.hasDecodableVideo(); }
    DisplayTransform displayTransform() const override { return reader_.displayTransform(); }
    void readFrames(const std::vector<double>& sampleTimes, int maximumSide,
                    const VideoFrameReader::FrameHandler& handler) override {
        reader_.readFrames(sampleTimes, maximumSide, handler);
    }
    void readDecodedFrames(const std::vector<double>& sampleTimes,
                           const VideoFrameReader::DecodedFrameHandler& handler) override {
        reader_.readDecodedFrames(sampleTimes, handler);
    }

private:
    VideoFrameReader reader_;
};

} // namespace
} // namespace velvo

// C linkage keeps the name unmangled, so it can be found by the string in
// videoFrameDecoderEntrySymbol.
extern "C" __attribute__((visibility("default"))) const velvo::VideoFrameDecoderEntry*
velvoVideoFrameDecoderEntry() {
    // Static, so the returned pointer outlives the call. The rgba used by convert must be the
    // module's own, as the program's version calls convert.
    static const velvo::VideoFrameDecoderEntry entry{
        .open = [](int descriptor) -> velvo::VideoFrameDecoder* {
            // The loader puts this pointer into a unique_ptr, which deletes it through the virtual
            // destructor.
            return new velvo::FfmpegVideoFrameDecoder(descriptor);
        },
        .convert = [](const velvo::DecodedVideoFrame& frame, int maximumSide,
                      velvo::RgbaBuffer& result) { result = frame.rgba(maximumSide); },
    };
    return &entry;
}
