/*
 * Checks how VideoSampleMatcher shares out sample times among frames, each frame given to take()
 * as its start and end in seconds. The tests pass frames in time order, compare the sample indices
 * handed back, and use isDone() to see whether samples are still waiting.
 */
#include "custom_actions/video_sample_matcher.h"

#include <gtest/gtest.h>

namespace velvo {
namespace {

using Indices = std::vector<std::size_t>;

TEST(SampleMatcher, EachTimeGoesToTheFrameShownThen) {
    // Samples at 12 per second over frames at 30 per second.
    std::vector<double> times;
    for (int i = 0; i < 6; ++i) {
        times.push_back(i / 12.0);
    }
    VideoSampleMatcher matcher(times);
    // A sample that no frame takes keeps -1 and fails the comparison below.
    std::vector<int> frameOfSample(times.size(), -1);
    for (int frame = 0; frame < 30 && !matcher.isDone(); ++frame) {
        for (std::size_t i : matcher.take(frame / 30.0, (frame + 1) / 30.0)) {
            frameOfSample[i] = frame;
        }
    }
    // Sample i at i/12 s falls in frame ⌊2.5 i⌋.
    EXPECT_EQ(frameOfSample, (std::vector<int>{0, 2, 5, 7, 10, 12}));
    EXPECT_TRUE(matcher.isDone());
}

TEST(SampleMatcher, SlowFramesServeSeveralTimes) {
    VideoSampleMatcher matcher({0, 0.1, 0.2, 0.3, 0.4});
    EXPECT_EQ(matcher.take(0, 0.25), (Indices{0, 1, 2}));
    EXPECT_EQ(matcher.take(0.25, 0.5), (Indices{3, 4}));
    EXPECT_TRUE(matcher.isDone());
}

TEST(SampleMatcher, LateFirstFrameWithinTolerance) {
    VideoSampleMatcher matcher({0, 0.5}, 1.0 / 30);
    // Sample 0 lies 0.02 s before this frame, inside the tolerance of 1/30 s (about 0.033 s).
    EXPECT_EQ(matcher.take(0.02, 0.5), (Indices{0}));
    EXPECT_EQ(matcher.take(0.5, 1), (Indices{1}));
}

TEST(SampleMatcher, TimesBeforeTheFirstFrameAreGivenUp) {
    VideoSampleMatcher matcher({0, 0.05, 0.5}, 1.0 / 30);
    // With the tolerance the frame reaches back to about 0.067 s, so 0 and 0.05 are dropped rather
    // than kept waiting.
    EXPECT_EQ(matcher.take(0.1, 0.6), (Indices{2}));
    EXPECT_TRUE(matcher.isDone());
}

TEST(SampleMatcher, TimesPastTheLastFrameStayPending) {
    VideoSampleMatcher matcher({0, 1, 2});
    EXPECT_EQ(matcher.take(0, 0.5), (Indices{0}));
    EXPECT_FALSE(matcher.isDone());
    EXPECT_EQ(matcher.take(0.5, 1.5), (Indices{1}));
    EXPECT_FALSE(matcher.isDone());
}

} // namespace
} // namespace velvo
