#pragma once

#include "custom_actions/video_orientation.h"
#include "custom_actions/video_rgba_buffer.h"

#include <functional>
#include <memory>
#include <vector>

namespace velvo {

// A frame as the decoder gave it, before it is scaled and turned upright: cheap to hand to
// another thread and converted there.
class DecodedVideoFrame {
public:
    // The frame upright, within maximumSide × maximumSide, aspect kept, as premultiplied RGBA;
    // empty when it cannot be converted. Frames may be converted on several threads at once,
    // and each gives the same pixels on any of them.
    RgbaBuffer rgba(int maximumSide) const;

    struct Picture;

private:
    friend class VideoFrameReader;
    std::shared_ptr<const Picture> picture_;
};

// A movie file read with FFmpeg: its duration, and its frames at given times, decoded in a
// single pass from the start, turned upright by the stream's display matrix and bounded in size.
class VideoFrameReader {
public:
    // Probes the movie open at `descriptor`, which it reads at positions of its own (the
    // descriptor's offset is left alone) and nothing else: no path, no further file or protocol
    // a container may name. The descriptor stays the caller's and must stay open while the
    // reader lives. Throws VideoMediaError when it is not a movie FFmpeg can read.
    explicit VideoFrameReader(int descriptor);
    ~VideoFrameReader();
    VideoFrameReader(const VideoFrameReader&) = delete;
    VideoFrameReader& operator=(const VideoFrameReader&) = delete;

    // The movie's duration in seconds as its container states it: 0 when unknown.
    double durationSeconds() const;
    // Whether the file has a video stream for which a decoder is available.
    bool hasDecodableVideo() const;
    // The turn that makes the stream's frames upright.
    DisplayTransform displayTransform() const;

    // Called for each sample time a decoded frame stands for, with the time's index and the
    // frame (upright, within maximumSide × maximumSide, aspect kept, premultiplied RGBA).
    // The buffer is only valid during the call. Exceptions thrown by the handler end the read.
    using FrameHandler = std::function<void(std::size_t sampleIndex, const RgbaBuffer& frame)>;

    // Decodes the movie once from the start, up to the last requested time; times that no
    // frame stands for (a frame that cannot be decoded, past the end) are left out. The times
    // are in seconds from the movie's start and must be ascending.
    void readFrames(const std::vector<double>& sampleTimes, int maximumSide,
                    const FrameHandler& handler);

    // The same pass, handing over each decoded frame once, still unconverted, with the indices
    // of the sample times it stands for (ascending, never empty), so that the conversion can
    // run elsewhere while decoding goes on.
    using DecodedFrameHandler =
        std::function<void(const std::vector<std::size_t>& sampleIndices, DecodedVideoFrame frame)>;
    void readDecodedFrames(const std::vector<double>& sampleTimes,
                           const DecodedFrameHandler& handler);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace velvo
