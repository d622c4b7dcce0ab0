#include "custom_actions/video_processor.h"

#include "custom_actions/custom_video_error.h"
#include "custom_actions/video_canvas_fit.h"
#include "custom_actions/video_chroma_cube.h"
#include "custom_actions/video_frame_plan.h"
#include "custom_actions/video_frame_reader.h"
#include "custom_actions/video_green_screen.h"
#include "custom_actions/video_media_error.h"
#include "custom_actions/video_pixel_bounds.h"
#include "custom_actions/video_work_folder.h"
#include "platform/dispatch.h"
#include "platform/file_descriptor.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/parallel_for.h"

#include <QBuffer>
#include <QImageWriter>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velvo {

namespace fs = std::filesystem;

namespace {

// The action's frames are kept: compressed as PNG normally is.
constexpr int kFinalPngQuality = -1;

std::optional<std::string> encodePng(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer device(&bytes);
    if (!device.open(QIODevice::WriteOnly)) {
        return std::nullopt;
    }
    QImageWriter writer(&device, "png");
    writer.setQuality(quality);
    if (!writer.write(image)) {
        return std::nullopt;
    }
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

enum class KeyState { undecided, on, off };

// The first pass keeps each processed frame in the private temporary folder as its raw pixels
// inside the bounds of everything not fully transparent (what lies outside is transparent
// black anyway): encoding full-size PNG files only to read them back once cost more than the
// rest of the conversion together. Layout: five 32-bit native integers (magic, x, y, width,
// height), then width × height premultiplied RGBA pixels, rows from the top.
constexpr std::uint32_t kScratchMagic = 0x76667231; // "vfr1"

struct ScratchFrame {
    // What counts as visible, and the region stored (everything not fully transparent).
    PixelBounds visible;
    PixelBounds stored;
    fs::path file;
};

void writeAll(int descriptor, const void* data, std::size_t size, const fs::path& file) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(descriptor, bytes + written, size - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::system_error(n < 0 ? errno : EIO, std::generic_category(),
                                    "cannot write " + file.string());
        }
        written += static_cast<std::size_t>(n);
    }
}

// The files live in a private folder and are never needed after a crash: written to a new
// file, without the syncing that files kept in a pet need.
void writeScratchFrame(const fs::path& file, const RgbaBuffer& frame, const PixelBounds& region) {
    const int descriptor =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot create " + file.string());
    }
    try {
        const std::uint32_t header[5] = {kScratchMagic, static_cast<std::uint32_t>(region.minX),
                                         static_cast<std::uint32_t>(region.minY),
                                         static_cast<std::uint32_t>(region.width()),
                                         static_cast<std::uint32_t>(region.height())};
        writeAll(descriptor, header, sizeof header, file);
        const std::size_t rowBytes = static_cast<std::size_t>(region.width()) * 4;
        if (region.minX == 0 && region.width() == frame.width) {
            writeAll(descriptor, frame.pixel(0, static_cast<int>(region.minY)),
                     rowBytes * static_cast<std::size_t>(region.height()), file);
        } else {
            for (std::int64_t y = region.minY; y <= region.maxY; ++y) {
                writeAll(descriptor,
                         frame.pixel(static_cast<int>(region.minX), static_cast<int>(y)), rowBytes,
                         file);
            }
        }
    } catch (...) {
        ::close(descriptor);
        throw;
    }
    if (::close(descriptor) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot write " + file.string());
    }
}

// The stored pixels placed into a transparent image of the crop rectangle; a null image when
// the file is not what the first pass wrote.
QImage readScratchFrame(const ScratchFrame& scratch, const PixelRect& crop) {
    const std::int64_t width = scratch.stored.width();
    const std::int64_t height = scratch.stored.height();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const auto bytes =
        platform::readRegularFile(scratch.file, 20 + rowBytes * static_cast<std::size_t>(height));
    if (!bytes || bytes->size() != 20 + rowBytes * static_cast<std::size_t>(height)) {
        return {};
    }
    std::uint32_t header[5];
    std::memcpy(header, bytes->data(), sizeof header);
    if (header[0] != kScratchMagic || header[1] != scratch.stored.minX ||
        header[2] != scratch.stored.minY || header[3] != width || header[4] != height) {
        return {};
    }
    QImage image(static_cast<int>(crop.width), static_cast<int>(crop.height),
                 QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) {
        return {};
    }
    image.fill(Qt::transparent);
    // The stored region and the crop overlap in the rows and columns both hold.
    const std::int64_t left = std::max(scratch.stored.minX, crop.x);
    const std::int64_t right = std::min(scratch.stored.maxX, crop.x + crop.width - 1);
    const std::int64_t top = std::max(scratch.stored.minY, crop.y);
    const std::int64_t bottom = std::min(scratch.stored.maxY, crop.y + crop.height - 1);
    for (std::int64_t y = top; y <= bottom && left <= right; ++y) {
        const char* source = bytes->data() + 20 +
                             static_cast<std::size_t>(y - scratch.stored.minY) * rowBytes +
                             static_cast<std::size_t>(left - scratch.stored.minX) * 4;
        std::memcpy(image.scanLine(static_cast<int>(y - crop.y)) + (left - crop.x) * 4, source,
                    static_cast<std::size_t>(right - left + 1) * 4);
    }
    return image;
}

// The first pass's jobs: each decoded frame is converted, keyed, measured and stored on the
// shared queue while the next is decoded. At most a few frames per core are in flight, so
// memory stays bounded; a job's failure is kept and reported after the pass, the failure of
// the lowest sample index first, as a pass over the frames one by one would report it.
// Destroyed only when no job is left running: nothing runs on past an error.
class FirstPassJobs {
public:
    explicit FirstPassJobs(std::size_t samples)
        : workers_(platform::availableCores()), results_(samples), failures_(samples) {}
    ~FirstPassJobs() { waitForAll(); }
    FirstPassJobs(const FirstPassJobs&) = delete;
    FirstPassJobs& operator=(const FirstPassJobs&) = delete;

    void submit(std::vector<std::size_t> served, std::function<std::optional<ScratchFrame>()> job) {
        if (!platform::helperThreadsAvailable()) {
            run(served, job);
            return;
        }
        {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [&] { return running_ < 2 * workers_; });
            ++running_;
        }
        platform::DispatchQueue::global().async(
            [this, served = std::move(served), job = std::move(job)]() mutable {
                run(served, job);
                std::lock_guard lock(mutex_);
                --running_;
                room_.notify_all();
            });
    }

    // Every job's outcome by sample index: absent where no frame stood for the time or
    // nothing of it was visible. Rethrows the failure of the lowest index.
    std::vector<std::optional<ScratchFrame>> results() {
        waitForAll();
        for (const std::exception_ptr& failure : failures_) {
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
        return std::move(results_);
    }

private:
    void run(const std::vector<std::size_t>& served,
             std::function<std::optional<ScratchFrame>()>& job) {
        std::optional<ScratchFrame> kept;
        std::exception_ptr failure;
        try {
            kept = job();
        } catch (...) {
            failure = std::current_exception();
        }
        // The frame it held is freed before the job counts as done.
        job = nullptr;
        std::lock_guard lock(mutex_);
        for (std::size_t index : served) {
            results_[index] = kept;
            failures_[index] = failure;
        }
    }

    void waitForAll() {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return running_ == 0; });
    }

    const std::size_t workers_;
    std::mutex mutex_;
    std::condition_variable room_;
    std::size_t running_ = 0;
    std::vector<std::optional<ScratchFrame>> results_;
    std::vector<std::exception_ptr> failures_;
};

std::string scratchName(std::size_t sampleIndex) {
    return "sample-" + std::to_string(sampleIndex) + ".rgba";
}

// Keys one decoded frame when the movie is keyed and keeps it when anything of it is visible.
std::optional<ScratchFrame> keepProcessedFrame(RgbaBuffer& frame, bool key, const fs::path& file) {
    if (key) {
        applyGreenScreenKey(frame);
    }
    const std::optional<PixelBounds> visible = visiblePixelBounds(frame);
    if (!visible) {
        return std::nullopt;
    }
    ScratchFrame scratch{.visible = *visible, .stored = *pixelBoundsAbove(frame, 0), .file = file};
    writeScratchFrame(scratch.file, frame, scratch.stored);
    return scratch;
}

void writeActionFrame(const ScratchFrame& scratch, const PixelRect& crop, const fs::path& file) {
    const QImage image = readScratchFrame(scratch, crop);
    if (image.isNull()) {
        throw CustomVideoError::processingFailed();
    }
    const std::optional<QImage> frame = normalizedFrame(image, {0, 0, crop.width, crop.height});
    if (!frame) {
        throw CustomVideoError::processingFailed();
    }
    const auto png = encodePng(*frame, kFinalPngQuality);
    if (!png) {
        throw CustomVideoError::processingFailed();
    }
    platform::writeFileAtomically(file, *png);
}

} // namespace

std::string customVideoFrameName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "%04d.png", index);
    return name;
}

RenderedVideoFrames CustomVideoProcessor::renderFrames(const fs::path& source,
                                                       const fs::path& outputDirectory,
                                                       double requestedFPS) {
    // Without waiting on a named pipe; a final link is followed, as the user chose the path.
    const platform::FileDescriptor movie(
        ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status {};
    if (!movie.valid() || ::fstat(movie.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw CustomVideoError::unreadableVideo();
    }
    return renderFrames(movie.get(), outputDirectory, requestedFPS);
}

RenderedVideoFrames CustomVideoProcessor::renderFrames(int sourceDescriptor,
                                                       const fs::path& outputDirectory,
                                                       double requestedFPS) {
    std::optional<VideoFrameReader> opened;
    try {
        opened.emplace(sourceDescriptor);
    } catch (const VideoMediaError& error) {
        // The user is told in the system's own words; the libraries' reason goes to the log.
        platform::systemLog("cannot read the movie: " + std::string(error.what()));
        throw CustomVideoError::unreadableVideo();
    }
    VideoFrameReader& reader = *opened;
    const VideoFramePlan plan = planCustomVideoFrames(reader.durationSeconds(), requestedFPS);
    switch (plan.verdict) {
    case VideoFramePlan::Verdict::unreadableDuration:
        throw CustomVideoError::unreadableVideo();
    case VideoFramePlan::Verdict::tooShort:
        throw CustomVideoError::videoTooShort();
    case VideoFramePlan::Verdict::ready:
        break;
    }
    // A file with a duration but no video the libraries can decode (sound only, an unknown
    // codec) is not a movie to the user.
    if (!reader.hasDecodableVideo()) {
        throw CustomVideoError::unreadableVideo();
    }

    const VideoWorkFolder temporary = VideoWorkFolder::temporary("velvo-video-");
    sweepAbandonedWorkFolders(temporary.path().parent_path(), "velvo-video-");
    fs::create_directories(outputDirectory);

    // First pass: decode once, key, measure and keep the frames that show anything. Decoding
    // stays in order on this thread; everything after it runs on the shared queue. A frame that
    // stands for several sample times is processed once and kept for each of them.
    KeyState keyState = KeyState::undecided;
    std::vector<std::optional<ScratchFrame>> firstPass;
    {
        FirstPassJobs jobs(plan.times.size());
        reader.readDecodedFrames(
            plan.times, [&](const std::vector<std::size_t>& served, DecodedVideoFrame decoded) {
                if (keyState == KeyState::undecided) {
                    // The key is decided on the first frame that converts.
                    RgbaBuffer frame = decoded.rgba(kMaximumDecodedFrameSide);
                    if (frame.isEmpty()) {
                        return;
                    }
                    keyState = shouldKeyGreenScreen(frame) ? KeyState::on : KeyState::off;
                    jobs.submit(served,
                                [frame = std::move(frame), key = keyState == KeyState::on,
                                 file = temporary.path() / scratchName(served.front())]() mutable {
                                    return keepProcessedFrame(frame, key, file);
                                });
                    return;
                }
                jobs.submit(served,
                            [decoded = std::move(decoded), key = keyState == KeyState::on,
                             file = temporary.path() /
                                    scratchName(served.front())]() -> std::optional<ScratchFrame> {
                                RgbaBuffer frame = decoded.rgba(kMaximumDecodedFrameSide);
                                if (frame.isEmpty()) {
                                    return std::nullopt;
                                }
                                return keepProcessedFrame(frame, key, file);
                            });
            });
        firstPass = jobs.results();
    }
    std::optional<PixelBounds> unionBox;
    std::vector<ScratchFrame> kept;
    for (std::optional<ScratchFrame>& frame : firstPass) {
        if (frame) {
            unionBox = unionBox ? unionBounds(*unionBox, frame->visible) : frame->visible;
            kept.push_back(std::move(*frame));
        }
    }
    if (kept.size() < 2 || !unionBox) {
        throw CustomVideoError::noVisibleFrames();
    }

    // Second pass: every kept frame cropped to the union of what is visible and fitted; the
    // frames are independent of each other.
    const PixelRect crop = cropRectOf(*unionBox);
    platform::parallelFor(kept.size(), [&](std::size_t k) {
        writeActionFrame(kept[k], crop,
                         outputDirectory / customVideoFrameName(static_cast<int>(k)));
    });
    return {.frameCount = static_cast<int>(kept.size()), .fps = plan.fps};
}

} // namespace velvo
