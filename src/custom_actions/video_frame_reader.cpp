/*
 * Reads a movie through FFmpeg and hands out the frames that stand for requested sample times. The
 * constructor wires the caller's descriptor into a custom input, probes the container and opens a
 * decoder. readDecodedFrames then pulls packets, decodes them and holds each frame back until the
 * next one shows how long it lasted; a matcher turns that interval into sample indices, and a
 * frame with none is dropped unconverted. Scaling, colour conversion and turning happen in
 * DecodedVideoFrame::rgba, on whichever thread calls it, from data the frame carries itself.
 */
#include "custom_actions/video_frame_reader.h"

#include "custom_actions/video_media_error.h"
#include "custom_actions/video_sample_matcher.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace velvo {

namespace {

std::string mediaErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // A negative result means FFmpeg has no text for the code, so the number itself goes into the
    // message.
    if (av_strerror(code, text, sizeof text) < 0) {
        return "media error " + std::to_string(code);
    }
    return text;
}

[[noreturn]] void throwMediaError(int code) {
    throw VideoMediaError(code, mediaErrorText(code));
}

// The libraries' own chatter would otherwise go to standard error; every failure that matters
// reaches the caller as an error of ours.
void quietMediaLogging() {
    // The log level is global to the process, so it is set once however many readers are created,
    // also from several threads.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
// A context of our own input: the libraries free neither it nor its buffer.
struct InputFreer {
    void operator()(AVIOContext* context) const {
        // The buffer is freed through the context because FFmpeg may have replaced the one first
        // allocated; it has to go before the context that points to it.
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

// The movie is read through the descriptor its checks ran on, at positions of its own, so
// nothing done to the file's path after the checks changes what is read.
struct DescriptorInput {
    int descriptor = -1;
    std::int64_t position = 0;

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto* input = static_cast<DescriptorInput*>(opaque);
        for (;;) {
            const ssize_t got = ::pread(input->descriptor, buffer, static_cast<std::size_t>(size),
                                        static_cast<off_t>(input->position));
            // A signal that interrupts the read is no failure: the same range is asked for again,
            // as position has not moved.
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return AVERROR(errno);
            }
            // FFmpeg expects the end of the input as AVERROR_EOF; a count of zero is not a valid
            // answer from a read callback.
            if (got == 0) {
                return AVERROR_EOF;
            }
            input->position += got;
            return static_cast<int>(got);
        }
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* input = static_cast<DescriptorInput*>(opaque);
        // FFmpeg may add this flag to any whence value; with it left in, no case below would
        // match.
        whence &= ~AVSEEK_FORCE;
        struct stat status {};
        // Only these two requests need the file's size, so the other seeks skip the system call.
        if ((whence == AVSEEK_SIZE || whence == SEEK_END) &&
            ::fstat(input->descriptor, &status) != 0) {
            return AVERROR(errno);
        }
        std::int64_t target = 0;
        switch (whence) {
        // A size query only reports and must leave position where it is.
        case AVSEEK_SIZE:
            return status.st_size;
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = input->position + offset;
            break;
        case SEEK_END:
            target = status.st_size + offset;
            break;
        default:
            return AVERROR(EINVAL);
        }
        // Rejected before position is assigned, so a failed seek leaves the next read where it
        // was. A target past the end is accepted, and the read there reports the end.
        if (target < 0) {
            return AVERROR(EINVAL);
        }
        input->position = target;
        return target;
    }
};

// A movie never makes the libraries open anything else (a playlist's entries, a reference to
// another file): the one input is the checked descriptor.
int refuseFurtherInput(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

constexpr int kInputBufferBytes = 64 * 1024;

FramePtr allocateFrame() {
    FramePtr frame(av_frame_alloc());
    if (!frame) {
        throwMediaError(AVERROR(ENOMEM));
    }
    return frame;
}

// Frames that do not state their colour matrix are read with the libraries' default (BT.601),
// as the ffmpeg tools that made most such files wrote them.
int colorspaceOf(const AVFrame* frame) {
    // The RGB value names no YUV matrix, so it falls back to the default just like an unspecified
    // one.
    if (frame->colorspace != AVCOL_SPC_UNSPECIFIED && frame->colorspace != AVCOL_SPC_RGB) {
        return frame->colorspace;
    }
    return SWS_CS_DEFAULT;
}

// A scaler and its scratch rows, kept for the next frame of the same shape.
struct FrameScaler {
    std::unique_ptr<SwsContext, ScalerFreer> scaler;
    // Everything the scaler is set up from. A property added to that setup must be added here too,
    // or a frame that differs only in it would reuse a scaler made for another.
    struct Key {
        int width = 0, height = 0, format = -1, outWidth = 0, outHeight = 0, colorspace = -1,
            range = -1;
        bool operator==(const Key&) const = default;
    } key;
    std::vector<std::uint8_t> scratch;
};

} // namespace

// All that a conversion needs besides the size limit, so that it never has to reach back into the
// reader, which may be decoding on another thread.
struct DecodedVideoFrame::Picture {
    FramePtr frame;
    double pixelAspect = 1.0;
    DisplayTransform transform;
};

namespace {

// Scales and converts to straight RGBA in the scratch rows, copies these into a tightly packed
// buffer, premultiplies where the format has alpha and turns the result last, when it already has
// its bounded size. A failure gives an empty buffer, not an exception.
RgbaBuffer convertPicture(const DecodedVideoFrame::Picture& picture, int maximumSide,
                          FrameScaler& cache) {
    const AVFrame* frame = picture.frame.get();
    // The bound applies to the frame as shown: its width stretched by the pixel aspect; the
    // square bound is the same before and after a quarter turn.
    const FrameSize size =
        sizeWithinMaximum(frame->width * picture.pixelAspect, frame->height, maximumSide);
    if (size.width <= 0 || size.height <= 0) {
        return {};
    }
    const FrameScaler::Key key{.width = frame->width,
                               .height = frame->height,
                               .format = frame->format,
                               .outWidth = size.width,
                               .outHeight = size.height,
                               .colorspace = colorspaceOf(frame),
                               .range = frame->color_range};
    if (!cache.scaler || !(key == cache.key)) {
        cache.scaler.reset(sws_getContext(
            frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), size.width,
            size.height, AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!cache.scaler) {
            return {};
        }
        const AVPixFmtDescriptor* descriptor =
            av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
        // RGB sources have no YUV matrix to set. For the others the source matrix and range are
        // given, the output is full range, and brightness 0 with contrast and saturation at 1 <<
        // 16 (1.0 in 16.16 fixed point) leaves the picture unadjusted.
        if (descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB)) {
            const bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
            sws_setColorspaceDetails(cache.scaler.get(), sws_getCoefficients(key.colorspace),
                                     fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                     1 << 16, 1 << 16);
        }
        // Stored only after the scaler was created, so key describes the scaler in the cache
        // whenever there is one.
        cache.key = key;
    }
    // The scaler writes fastest to aligned rows; the buffer itself has no row padding.
    const int rowBytes = size.width * 4;
    // Rounds up to a multiple of 64: a width of 100 gives 400 bytes a row and a stride of 448.
    const int stride = (rowBytes + 63) & ~63;
    // The extra 64 bytes leave room to move the start up to the next 64-byte boundary, at most 63
    // bytes on.
    cache.scratch.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(size.height) +
                         64);
    std::uint8_t* aligned = reinterpret_cast<std::uint8_t*>(
        (reinterpret_cast<std::uintptr_t>(cache.scratch.data()) + 63) & ~std::uintptr_t{63});
    std::uint8_t* planes[4] = {aligned, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    if (sws_scale(cache.scaler.get(), frame->data, frame->linesize, 0, frame->height, planes,
                  strides) <= 0) {
        return {};
    }
    RgbaBuffer buffer = RgbaBuffer::zeroed(size.width, size.height);
    // Row by row, because the scratch rows are stride bytes apart and the packed ones rowBytes.
    for (int y = 0; y < size.height; ++y) {
        std::memcpy(buffer.pixel(0, y), aligned + static_cast<std::size_t>(y) * stride,
                    static_cast<std::size_t>(rowBytes));
    }
    const AVPixFmtDescriptor* descriptor =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    // The scaler delivers straight alpha, while callers are promised premultiplied pixels. Formats
    // without alpha come out opaque and need no such step.
    if (descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA)) {
        premultiplyAlpha(buffer);
    }
    return applyDisplayTransform(buffer, picture.transform);
}

} // namespace

RgbaBuffer DecodedVideoFrame::rgba(int maximumSide) const {
    if (!picture_) {
        return {};
    }
    // Each thread keeps its own scaler: one is not safe to share.
    thread_local FrameScaler cache;
    return convertPicture(*picture_, maximumSide, cache);
}

// Once the constructor has returned, stream and decoder are either both set or both null;
// secondsOf needs a stream.
struct VideoFrameReader::State {
    // Declared before the format context, which reads through it and goes first.
    DescriptorInput input;
    std::unique_ptr<AVIOContext, InputFreer> io;
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecFreer> decoder;
    AVStream* stream = nullptr;
    double duration = 0;
    double origin = 0;
    DisplayTransform transform;

    // Subtracting origin makes the movie start at 0: timestamp 90000 in a time base of 1/90000
    // with an origin of 0.5 gives 0.5 s.
    double secondsOf(std::int64_t timestamp) const {
        return static_cast<double>(timestamp) * av_q2d(stream->time_base) - origin;
    }
};

VideoFrameReader::VideoFrameReader(int descriptor) : state_(std::make_unique<State>()) {
    quietMediaLogging();
    state_->input.descriptor = descriptor;
    // It must come from FFmpeg's own allocator, since the library may free or replace it while
    // reading.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kInputBufferBytes));
    if (!buffer) {
        throwMediaError(AVERROR(ENOMEM));
    }
    state_->io.reset(avio_alloc_context(buffer, kInputBufferBytes, 0, &state_->input,
                                        &DescriptorInput::read, nullptr, &DescriptorInput::seek));
    if (!state_->io) {
        // Without a context nothing owns the buffer yet, so InputFreer cannot release it.
        av_free(buffer);
        throwMediaError(AVERROR(ENOMEM));
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        throwMediaError(AVERROR(ENOMEM));
    }
    raw->pb = state_->io.get();
    raw->io_open = &refuseFurtherInput;
    // On failure the context is freed by the call itself.
    const int opened = avformat_open_input(&raw, nullptr, nullptr, nullptr);
    if (opened < 0) {
        throwMediaError(opened);
    }
    // Ownership is taken only after a successful open; holding the pointer earlier would free it
    // twice on failure. From here on a throw closes the context through state_.
    state_->format.reset(raw);
    if (const int probed = avformat_find_stream_info(raw, nullptr); probed < 0) {
        throwMediaError(probed);
    }

    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    // Cover art is also listed as a video stream but holds a single still picture, so it does not
    // count as video.
    if (index >= 0 && !(raw->streams[index]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        state_->stream = raw->streams[index];
    }

    // The container's duration is in units of 1 / AV_TIME_BASE (2500000 is 2.5 s) and is
    // preferred; the stream's, in its own time base, is the fallback.
    if (raw->duration != AV_NOPTS_VALUE && raw->duration > 0) {
        state_->duration = static_cast<double>(raw->duration) / AV_TIME_BASE;
    } else if (state_->stream && state_->stream->duration != AV_NOPTS_VALUE) {
        state_->duration =
            static_cast<double>(state_->stream->duration) * av_q2d(state_->stream->time_base);
    }
    if (raw->start_time != AV_NOPTS_VALUE) {
        state_->origin = static_cast<double>(raw->start_time) / AV_TIME_BASE;
    } else if (state_->stream && state_->stream->start_time != AV_NOPTS_VALUE) {
        state_->origin =
            static_cast<double>(state_->stream->start_time) * av_q2d(state_->stream->time_base);
    }
    // A missing or unusable decoder does not throw, here or below: clearing the stream makes
    // hasDecodableVideo answer false, while the duration stays available.
    if (!state_->stream || !codec) {
        state_->stream = nullptr;
        return;
    }

    std::size_t sideDataSize = 0;
    // Nine 32-bit entries take 36 bytes; shorter data is ignored and the transform stays the
    // identity. They are copied out because the side data is a plain byte pointer.
    if (const std::uint8_t* matrix =
            av_stream_get_side_data(state_->stream, AV_PKT_DATA_DISPLAYMATRIX, &sideDataSize);
        matrix && sideDataSize >= 9 * sizeof(std::int32_t)) {
        std::array<std::int32_t, 9> entries{};
        std::memcpy(entries.data(), matrix, sizeof entries);
        state_->transform = displayTransformFromMatrix(entries);
    }

    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), state_->stream->codecpar) < 0) {
        state_->stream = nullptr;
        return;
    }
    // Zero lets FFmpeg choose the number of threads. With frame threading the decoder runs several
    // packets behind, which is why readDecodedFrames must flush it at the end.
    decoder->thread_count = 0;
    decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    decoder->pkt_timebase = state_->stream->time_base;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        state_->stream = nullptr;
        return;
    }
    state_->decoder = std::move(decoder);
    // Only the chosen video stream is demuxed.
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        if (raw->streams[i] != state_->stream) {
            raw->streams[i]->discard = AVDISCARD_ALL;
        }
    }
}

VideoFrameReader::~VideoFrameReader() = default;

double VideoFrameReader::durationSeconds() const {
    return state_->duration;
}

bool VideoFrameReader::hasDecodableVideo() const {
    return state_->decoder != nullptr;
}

DisplayTransform VideoFrameReader::displayTransform() const {
    return state_->transform;
}

// Converts on the calling thread, once per decoded frame even if it serves several sample times. A
// frame that cannot be converted leaves its times out.
void VideoFrameReader::readFrames(const std::vector<double>& sampleTimes, int maximumSide,
                                  const FrameHandler& handler) {
    readDecodedFrames(sampleTimes,
                      [&](const std::vector<std::size_t>& served, DecodedVideoFrame decoded) {
                          const RgbaBuffer frame = decoded.rgba(maximumSide);
                          if (frame.isEmpty()) {
                              return;
                          }
                          for (std::size_t index : served) {
                              handler(index, frame);
                          }
                      });
}

// Each frame is shown from its own start to the start of the next, so one is held until its
// successor arrives. Nothing here rewinds the input, so a reader serves one pass. Reading stops as
// soon as the matcher has no times left.
void VideoFrameReader::readDecodedFrames(const std::vector<double>& sampleTimes,
                                         const DecodedFrameHandler& handler) {
    if (!state_->decoder || sampleTimes.empty()) {
        return;
    }
    State& s = *state_;
    AVCodecContext* decoder = s.decoder.get();
    const double tolerance = 1.0 / 30;
    VideoSampleMatcher matcher(sampleTimes, tolerance);

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    FramePtr decoded = allocateFrame();
    FramePtr held = allocateFrame();
    bool haveHeld = false;
    double heldStart = 0;
    double heldDuration = 0;
    if (!packet) {
        throwMediaError(AVERROR(ENOMEM));
    }

    // Stands in for a frame's length when the frame states none: 0.04 s at 25 frames per second,
    // or the tolerance when no rate can be guessed.
    const double nominalFrameSeconds = [&] {
        const AVRational rate = av_guess_frame_rate(s.format.get(), s.stream, nullptr);
        return rate.num > 0 && rate.den > 0 ? 1.0 / av_q2d(rate) : tolerance;
    }();

    // Hands over the held frame, not the one just decoded, and leaves held without buffers.
    auto emit = [&](const std::vector<std::size_t>& served) {
        if (served.empty()) {
            return;
        }
        auto picture = std::make_shared<DecodedVideoFrame::Picture>();
        picture->frame = allocateFrame();
        const AVRational aspect =
            av_guess_sample_aspect_ratio(s.format.get(), s.stream, held.get());
        // An unknown aspect counts as square pixels; the clamp keeps an extreme value in the file
        // from distorting the output size.
        picture->pixelAspect =
            std::clamp(aspect.num > 0 && aspect.den > 0 ? av_q2d(aspect) : 1.0, 0.1, 10.0);
        picture->transform = s.transform;
        // The frame's buffers are shared, not copied; the held frame is replaced next anyway.
        av_frame_move_ref(picture->frame.get(), held.get());
        DecodedVideoFrame frame;
        frame.picture_ = std::move(picture);
        handler(served, std::move(frame));
    };

    // A new frame ends the showing of the held one; frames out of order are dropped.
    auto onFrame = [&](AVFrame* frame) {
        const std::int64_t timestamp = frame->best_effort_timestamp;
        // A frame without a timestamp is taken to start where the held one ends, or at 0 if it is
        // the first.
        double start = timestamp != AV_NOPTS_VALUE ? s.secondsOf(timestamp)
                                                   : (haveHeld ? heldStart + heldDuration : 0.0);
        const double duration = frame->pkt_duration > 0 ? static_cast<double>(frame->pkt_duration) *
                                                              av_q2d(s.stream->time_base)
                                                        : nominalFrameSeconds;
        if (haveHeld) {
            // Equal starts are dropped too, so the intervals given to the matcher are never empty
            // and always move forward.
            if (!(start > heldStart)) {
                av_frame_unref(frame);
                return;
            }
            emit(matcher.take(heldStart, start));
            // If no sample was served, held still owns its buffers, and the move below would
            // overwrite the references without releasing them.
            av_frame_unref(held.get());
        }
        av_frame_move_ref(held.get(), frame);
        haveHeld = true;
        heldStart = start;
        heldDuration = duration;
    };

    // A negative result ends the loop whether the decoder wants more input, is finished or failed
    // on a frame; the caller simply goes on with the next packet.
    auto drain = [&] {
        while (!matcher.isDone()) {
            const int received = avcodec_receive_frame(decoder, decoded.get());
            if (received < 0) {
                return;
            }
            onFrame(decoded.get());
        }
    };

    while (!matcher.isDone()) {
        const int read = av_read_frame(s.format.get(), packet.get());
        // The end of the file and a read error are treated alike: what was decoded up to here is
        // still delivered.
        if (read < 0) {
            break;
        }
        if (packet->stream_index == s.stream->index) {
            // A packet the decoder refuses is skipped, like a frame that cannot be decoded.
            int sent = avcodec_send_packet(decoder, packet.get());
            // The decoder takes no packet while its output waits to be collected, so the frames
            // are fetched and the same packet is sent again; otherwise it would be lost.
            while (sent == AVERROR(EAGAIN)) {
                drain();
                if (matcher.isDone()) {
                    break;
                }
                sent = avcodec_send_packet(decoder, packet.get());
            }
            drain();
        }
        av_packet_unref(packet.get());
    }
    // A null packet tells the decoder that the input has ended, which releases the frames it kept
    // for reordering or threading.
    if (!matcher.isDone()) {
        avcodec_send_packet(decoder, nullptr);
        drain();
    }
    // The last frame has no successor, so its end is estimated: starting at 2.0 s and lasting 0.04
    // s, it is offered up to about 2.073 s.
    if (haveHeld && !matcher.isDone()) {
        emit(matcher.take(heldStart, heldStart + std::max(heldDuration, tolerance) + tolerance));
    }
}

} // namespace velvo
