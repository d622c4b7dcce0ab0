/*
 * Writes diagnostic lines to a log file that starts empty and stays within a byte limit. openFresh
 * creates the file and hands its descriptor to a RenderLog, which closes it when destroyed; write
 * then appends at its own offset, size_. The two line builders only format text, ending in a
 * newline, and touch no file.
 */
#include "pet/render_log.h"

#include "pet/pet_settings.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velvo {

bool renderLogEnabled() {
    // Read once, at the first call; a later change of the setting has no effect until the program
    // restarts.
    static const bool enabled = PetSettings::standard().isRenderLogRequested();
    return enabled;
}

std::filesystem::path RenderLog::defaultFile() {
    return platform::logsDirectory() / renderLogFileName;
}

std::unique_ptr<RenderLog> RenderLog::openFresh(const std::filesystem::path& file,
                                                std::size_t maximumBytes) {
    const std::filesystem::path folder = file.parent_path();
    if (!folder.empty()) {
        std::error_code ignored;
        // symlink_status does not follow a link, so a link at the folder's path counts as
        // existing. Missing parents get default permissions, the last folder 0700; if it cannot be
        // made, the open below fails.
        if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ignored))) {
            std::filesystem::create_directories(folder.parent_path(), ignored);
            ::mkdir(folder.c_str(), 0700);
        }
    }
    // O_NONBLOCK keeps a FIFO planted at the path from blocking the open; the type check
    // below then refuses it.
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status {};
    // The check looks at the opened descriptor, not the path, so it describes the very file that
    // is then emptied. O_NOFOLLOW has already refused a link as the last path component.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // The flag was needed only for the open; writes go back to blocking.
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return std::unique_ptr<RenderLog>(new RenderLog(fd, maximumBytes));
}

RenderLog::~RenderLog() {
    ::close(fd_);
}

// A line longer than the whole limit is dropped and the log kept. Otherwise a line that does not
// fit empties the file first: with a limit of 100 and 80 used, a line of 30 starts again at 0 and
// leaves size_ at 30.
void RenderLog::write(std::string_view line) {
    if (line.size() > maximumBytes_) {
        return;
    }
    if (size_ + line.size() > maximumBytes_) {
        if (::ftruncate(fd_, 0) != 0) {
            return;
        }
        size_ = 0;
    }
    // pwrite at our own offset: the file was emptied above, so no stale gap is left behind.
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::pwrite(fd_, line.data() + written, line.size() - written,
                                   static_cast<off_t>(size_ + written));
        // An interrupted write is tried again; another failure gives up on the rest of the line,
        // and size_ then counts only the bytes that were written.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    size_ += written;
}

std::string renderFrameLogLine(double secondsSince1970, std::string_view source,
                               std::string_view action, long long frame,
                               std::optional<double> gazeFramePosition, std::string_view shown) {
    // A missing gaze position is logged as nil, so it cannot be mistaken for position 0.00.
    char gaze[64] = "nil";
    if (gazeFramePosition) {
        std::snprintf(gaze, sizeof gaze, "%.2f", *gazeFramePosition);
    }
    char head[64];
    std::snprintf(head, sizeof head, "%.3f", secondsSince1970);
    std::string line = head;
    line.append(" src=").append(source);
    line.append(" action=").append(action);
    line.append(" frame=").append(std::to_string(frame));
    line.append(" gaze=").append(gaze);
    line.append(" shown=").append(shown);
    line.push_back('\n');
    return line;
}

std::string gazeInputLogLine(double secondsSince1970, double cursorX, double cursorY,
                             double anchorX, double anchorY, double dx, double dy,
                             std::string_view direction, long long target) {
    // snprintf cuts off what does not fit instead of writing past the buffer. Coordinates are
    // rounded to whole numbers, so 12.6 is logged as 13.
    char numbers[256];
    std::snprintf(numbers, sizeof numbers,
                  "%.3f src=gaze-input cursor=(%.0f,%.0f) anchor=(%.0f,%.0f) dx=%.0f dy=%.0f dir=",
                  secondsSince1970, cursorX, cursorY, anchorX, anchorY, dx, dy);
    std::string line = numbers;
    line.append(direction);
    line.append(" target=").append(std::to_string(target));
    line.push_back('\n');
    return line;
}

} // namespace velvo
