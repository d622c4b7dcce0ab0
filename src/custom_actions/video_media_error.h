#pragma once

#include <stdexcept>
#include <string>

namespace velvo {

// A movie that the media libraries cannot open or read; carries their own error code and text.
class VideoMediaError : public std::runtime_error {
public:
    VideoMediaError(int code, const std::string& description)
        : std::runtime_error(description), code_(code) {}

    // The media libraries' (negative) error code.
    int code() const noexcept { return code_; }

private:
    int code_;
};

} // namespace velvo
