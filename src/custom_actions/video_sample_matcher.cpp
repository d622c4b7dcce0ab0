#include "custom_actions/video_sample_matcher.h"

namespace velvo {

namespace {
constexpr double kTimeEpsilon = 1e-6;
} // namespace

VideoSampleMatcher::VideoSampleMatcher(std::vector<double> sampleTimes, double tolerance)
    : times_(std::move(sampleTimes)), tolerance_(tolerance) {}

std::vector<std::size_t> VideoSampleMatcher::take(double start, double end) {
    std::vector<std::size_t> served;
    while (next_ < times_.size() && times_[next_] < start - tolerance_) {
        ++next_;
    }
    // A time that meets the next frame's start to within rounding belongs to the next frame.
    while (next_ < times_.size() && times_[next_] < end - kTimeEpsilon) {
        served.push_back(next_);
        ++next_;
    }
    return served;
}

} // namespace velvo
