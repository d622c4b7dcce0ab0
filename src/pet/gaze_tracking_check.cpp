/*
 * Collects the faults of a gaze block as readable messages instead of stopping at the first, so an
 * empty result means that it passed. The checks are independent, except that frame numbers can be
 * compared only when the frame count is known. Coordinates are printed through
 * shortestDecimalText, which keeps the reported value exact.
 */
#include "pet/gaze_tracking_check.h"

#include <charconv>
#include <cmath>

namespace velvo {

std::string shortestDecimalText(double value) {
    char buffer[64];
    // Without a precision argument std::to_chars writes the shortest text that reads back to the
    // same double; 64 characters hold any such text, so the result code needs no check.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // Turns "2" into "2.0", while "1e+30", "inf" and "nan" stay as they are.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::vector<std::string> gazeTrackingProblems(const GazeTrackingSpec& spec,
                                              std::optional<std::size_t> gazeFrameCount) {
    std::vector<std::string> problems;
    if (!gazeFrameCount) {
        problems.push_back("action \"" + spec.action + "\" is not loaded");
    }
    // Written so that a NaN coordinate counts as outside too.
    if (!(spec.anchor.x >= 0 && spec.anchor.x <= 1)) {
        problems.push_back("anchor.x=" + shortestDecimalText(spec.anchor.x) + " out of [0,1]");
    }
    if (!(spec.anchor.y >= 0 && spec.anchor.y <= 1)) {
        problems.push_back("anchor.y=" + shortestDecimalText(spec.anchor.y) + " out of [0,1]");
    }
    if (gazeFrameCount) {
        for (const char* key : {"n", "ne", "e", "se", "s", "sw", "w", "nw"}) {
            const auto found = spec.directionFrames.find(key);
            if (found == spec.directionFrames.end()) {
                problems.push_back(std::string("direction_frames.") + key + " missing");
            } else if (found->second < 0 ||
                       static_cast<std::size_t>(found->second) >= *gazeFrameCount) {
                problems.push_back(std::string("direction_frames.") + key + "=" +
                                   std::to_string(found->second) + " out of 0..<" +
                                   std::to_string(*gazeFrameCount));
            }
        }
    }
    return problems;
}

} // namespace velvo
