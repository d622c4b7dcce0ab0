// The optional render log: one line per drawn frame and per gaze target, written only when the
// user default "Velvo.renderLog" is set, to "Velvo-render.log" in the logs folder. Each newly
// shown pet starts it afresh. The file is opened without following a symbolic link and must be
// a regular file; it never grows past a fixed size (it starts over instead).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velvo {

inline constexpr std::string_view renderLogFileName = "Velvo-render.log";
inline constexpr std::size_t maximumRenderLogBytes = 1024 * 1024;

// Whether the render log is on: read once per process from the standard user defaults.
bool renderLogEnabled();

class RenderLog {
public:
    // Creates the file empty (replacing what it held) and opens it; none when that fails, when
    // the path is a symbolic link or not a regular file. Creates the folder (0700) when missing.
    static std::unique_ptr<RenderLog> openFresh(const std::filesystem::path& file,
                                                std::size_t maximumBytes = maximumRenderLogBytes);
    // platform::logsDirectory() / "Velvo-render.log".
    static std::filesystem::path defaultFile();

    ~RenderLog();
    RenderLog(const RenderLog&) = delete;
    RenderLog& operator=(const RenderLog&) = delete;

    // Writes the line at once, as one block; a line that would take the file past its limit
    // empties it first.
    void write(std::string_view line);

private:
    RenderLog(int fd, std::size_t maximumBytes) : fd_(fd), maximumBytes_(maximumBytes) {}

    int fd_;
    std::size_t maximumBytes_;
    std::size_t size_ = 0;
};

// "%.3f src=%@ action=%@ frame=%d gaze=%@ shown=%@\n"
std::string renderFrameLogLine(double secondsSince1970, std::string_view source,
                               std::string_view action, long long frame,
                               std::optional<double> gazeFramePosition, std::string_view shown);

// "%.3f src=gaze-input cursor=(%.0f,%.0f) anchor=(%.0f,%.0f) dx=%.0f dy=%.0f dir=%@ target=%d\n"
std::string gazeInputLogLine(double secondsSince1970, double cursorX, double cursorY,
                             double anchorX, double anchorY, double dx, double dy,
                             std::string_view direction, long long target);

} // namespace velvo
