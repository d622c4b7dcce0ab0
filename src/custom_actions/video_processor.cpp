#include "custom_actions/video_processor.h"

#include "custom_actions/custom_video_error.h"
#include "custom_actions/video_canvas_fit.h"
#include "custom_actions/video_chroma_cube.h"
#include "custom_actions/video_frame_plan.h"
#include "custom_actions/video_frame_reader.h"
#include "custom_actions/video_green_screen.h"
#include "custom_actions/video_pixel_bounds.h"
#include "custom_actions/video_work_folder.h"
#include "platform/files.h"
#include "platform/image_source.h"

#include <QBuffer>
#include <QImageWriter>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velvo {

namespace fs = std::filesystem;

namespace {

// PNG compression of the full-size frames of the first pass: they are read once more and
// thrown away, so speed matters more than size.
constexpr int kIntermediatePngQuality = 90;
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

// The first pass's frames live in a private folder and are never needed after a crash: written
// whole to a new file, without the syncing that files kept in a pet need.
void writeScratchFile(const fs::path& file, const std::string& bytes) {
    const int descriptor =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot create " + file.string());
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(descriptor);
            throw std::system_error(error, std::generic_category(),
                                    "cannot write " + file.string());
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(descriptor) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot write " + file.string());
    }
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
    VideoFrameReader reader(source);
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

    // First pass: decode once, key, measure and keep the full-size frames that show anything.
    KeyState keying = KeyState::undecided;
    std::optional<PixelBounds> unionBox;
    std::vector<fs::path> kept;
    RgbaBuffer processed;
    reader.readFrames(
        plan.times, kMaximumDecodedFrameSide, [&](std::size_t, const RgbaBuffer& frame) {
            if (keying == KeyState::undecided) {
                keying = shouldKeyGreenScreen(frame) ? KeyState::on : KeyState::off;
            }
            processed = frame;
            if (keying == KeyState::on) {
                applyGreenScreenKey(processed);
            }
            const std::optional<PixelBounds> bounds = visiblePixelBounds(processed);
            if (!bounds) {
                return;
            }
            unionBox = unionBox ? unionBounds(*unionBox, *bounds) : *bounds;
            const auto png = encodePng(imageOverBuffer(processed), kIntermediatePngQuality);
            if (!png) {
                throw CustomVideoError::processingFailed();
            }
            const fs::path file =
                temporary.path() / customVideoFrameName(static_cast<int>(kept.size()));
            writeScratchFile(file, *png);
            kept.push_back(file);
        });
    if (kept.size() < 2 || !unionBox) {
        throw CustomVideoError::noVisibleFrames();
    }

    // Second pass: every kept frame cropped to the union of what is visible and fitted.
    const PixelRect crop = cropRectOf(*unionBox);
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const QImage image = platform::decodeImage(kept[k]);
        if (image.isNull()) {
            throw CustomVideoError::processingFailed();
        }
        const std::optional<QImage> frame = normalizedFrame(image, crop);
        if (!frame) {
            throw CustomVideoError::processingFailed();
        }
        const auto png = encodePng(*frame, kFinalPngQuality);
        if (!png) {
            throw CustomVideoError::processingFailed();
        }
        platform::writeFileAtomically(outputDirectory / customVideoFrameName(static_cast<int>(k)),
                                      *png);
    }
    return {static_cast<int>(kept.size()), plan.fps};
}

} // namespace velvo
