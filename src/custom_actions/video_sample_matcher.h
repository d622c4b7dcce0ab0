#pragma once

#include <cstddef>
#include <vector>

namespace velvo {

// Decides, while a movie is decoded once from start to end, which requested sample times each
// decoded frame stands for: a frame shown from `start` until `end` serves the pending times
// before `end`, and also those up to `tolerance` before its start (the first frame of a stream
// that starts a little late). Times that no frame serves are given up.
class VideoSampleMatcher {
public:
    // The times must be ascending.
    explicit VideoSampleMatcher(std::vector<double> sampleTimes, double tolerance = 1.0 / 30);

    // The indices of the sample times served by a frame shown over [start, end), ascending.
    std::vector<std::size_t> take(double start, double end);

    // No time is pending any more: decoding can stop.
    bool isDone() const { return next_ >= times_.size(); }

private:
    std::vector<double> times_;
    double tolerance_;
    std::size_t next_ = 0;
};

} // namespace velvo
