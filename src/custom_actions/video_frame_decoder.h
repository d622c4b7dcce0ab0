// The boundary between the program and its video decoder. FFmpeg and the codec libraries it
// pulls in (about 80 of them, 12 MB resident) are loaded only when a video is first converted:
// the decoder lives in a module of its own, opened then, and reached through this interface.
#pragma once

#include "custom_actions/video_frame_reader.h"

#include <memory>
#include <vector>

namespace velvo {

// One open movie, as VideoFrameReader presents it.
class VideoFrameDecoder {
public:
    virtual ~VideoFrameDecoder() = default;
    virtual double durationSeconds() const = 0;
    virtual bool hasDecodableVideo() const = 0;
    virtual DisplayTransform displayTransform() const = 0;
    virtual void readFrames(const std::vector<double>& sampleTimes, int maximumSide,
                            const VideoFrameReader::FrameHandler& handler) = 0;
    virtual void readDecodedFrames(const std::vector<double>& sampleTimes,
                                   const VideoFrameReader::DecodedFrameHandler& handler) = 0;
};

// What the module offers: its one entry point, a function of no arguments, gives it.
struct VideoFrameDecoderEntry {
    // Opens the movie at the descriptor (same rules and errors as VideoFrameReader's
    // constructor); the caller owns the result.
    VideoFrameDecoder* (*open)(int descriptor);
    // DecodedVideoFrame::rgba for a frame the module decoded.
    void (*convert)(const DecodedVideoFrame& frame, int maximumSide, RgbaBuffer& result);
};
inline constexpr const char* videoFrameDecoderEntrySymbol = "velvoVideoFrameDecoderEntry";
inline constexpr const char* videoFrameDecoderModuleName = "libvelvo_video_decoder.so";

} // namespace velvo
