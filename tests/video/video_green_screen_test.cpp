/*
 * Checks the decision whether a frame has a green-screen background. One table pins the limits for
 * a single sample; the other tests count such samples along the frame's border and check the
 * yes-or-no answer built on that count. The frames are synthetic, painted in two flat colours that
 * fall clearly on either side of the sample rule, so the expected counts follow from geometry
 * alone.
 */
#include "custom_actions/video_green_screen.h"

#include <gtest/gtest.h>

namespace velvo {
namespace {

struct SampleCase {
    std::uint8_t r, g, b, a;
    bool background;
};

void PrintTo(const SampleCase& c, std::ostream* os) {
    *os << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a);
}

class BackgroundSampleTable : public ::testing::TestWithParam<SampleCase> {};

TEST_P(BackgroundSampleTable, ClassifiesOneSample) {
    const SampleCase& c = GetParam();
    EXPECT_EQ(isGreenScreenBackground(c.r, c.g, c.b, c.a), c.background)
        << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a);
}

// The rows come in pairs on either side of a limit. A sample counts when alpha is below 16, or
// when green is above 80, more than 28 above red and more than 24 above blue.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackgroundSampleTable,
    ::testing::Values(SampleCase{0, 255, 0, 255, true},      // pure green
                      SampleCase{0, 81, 0, 255, true},       // darkest green that counts
                      SampleCase{0, 80, 0, 255, false},      // one step darker
                      SampleCase{52, 81, 0, 255, true},      // green 29 above red
                      SampleCase{53, 81, 0, 255, false},     // only 28 above red
                      SampleCase{0, 81, 56, 255, true},      // green 25 above blue
                      SampleCase{0, 81, 57, 255, false},     // only 24 above blue
                      SampleCase{128, 128, 128, 255, false}, // grey
                      SampleCase{128, 128, 128, 15, true},   // nearly transparent
                      SampleCase{128, 128, 128, 16, false},  // just visible
                      SampleCase{0, 0, 0, 0, true}));

RgbaBuffer filled(int w, int h, std::array<std::uint8_t, 4> colour) {
    RgbaBuffer buffer = RgbaBuffer::zeroed(w, h);
    // Four bytes make one pixel, so the loop moves a whole pixel at a time.
    for (std::size_t i = 0; i < buffer.bytes.size(); i += 4) {
        std::copy(colour.begin(), colour.end(), buffer.bytes.begin() + static_cast<long>(i));
    }
    return buffer;
}

void paint(RgbaBuffer& buffer, int x, int y, std::array<std::uint8_t, 4> colour) {
    std::copy(colour.begin(), colour.end(), buffer.pixel(x, y));
}

constexpr std::array<std::uint8_t, 4> green{0, 200, 0, 255};
constexpr std::array<std::uint8_t, 4> grey{120, 120, 120, 255};

// On a 24 × 24 frame the samples fall on every border pixel: each edge gives 24 samples and
// each corner pixel is sampled twice (once by its row, once by its column).
RgbaBuffer frameWithGreenSamples(int extraLeftPixels) {
    RgbaBuffer frame = filled(24, 24, grey);
    for (int x = 0; x < 24; ++x) {
        paint(frame, x, 0, green);
        paint(frame, x, 23, green);
    }
    // Row 0 is already green, so painting starts at row 1. These pixels belong to the left edge
    // alone and add one sample each, giving 52 plus the parameter, up to row 22.
    for (int y = 1; y <= extraLeftPixels; ++y) {
        paint(frame, 0, y, green);
    }
    return frame;
}

TEST(GreenScreenDecision, KeysFromFiftySixSamples) {
    // Top and bottom rows: 48 samples, plus the four corners again from the side edges: 52.
    EXPECT_EQ(greenScreenBackgroundSamples(frameWithGreenSamples(0)), 52);
    EXPECT_EQ(greenScreenBackgroundSamples(frameWithGreenSamples(3)), 55);
    // 55 and 56 of the 96 samples lie on the two sides of the limit, so this pair fixes the exact
    // count that turns keying on.
    EXPECT_FALSE(shouldKeyGreenScreen(frameWithGreenSamples(3)));
    EXPECT_EQ(greenScreenBackgroundSamples(frameWithGreenSamples(4)), 56);
    EXPECT_TRUE(shouldKeyGreenScreen(frameWithGreenSamples(4)));
}

TEST(GreenScreenDecision, LooksOnlyAtTheBorder) {
    // The loops leave a border one pixel wide. With 24 samples on each of four edges, the count is
    // 96 at this size too, even though most border pixels are not sampled.
    RgbaBuffer frame = filled(320, 240, green);
    for (int y = 1; y < 239; ++y) {
        for (int x = 1; x < 319; ++x) {
            paint(frame, x, y, grey);
        }
    }
    EXPECT_EQ(greenScreenBackgroundSamples(frame), 96);
    EXPECT_TRUE(shouldKeyGreenScreen(frame));

    // The reverse arrangement: a green interior inside a grey border must contribute nothing.
    RgbaBuffer opaque = filled(320, 240, grey);
    for (int y = 1; y < 239; ++y) {
        for (int x = 1; x < 319; ++x) {
            paint(opaque, x, y, green);
        }
    }
    EXPECT_EQ(greenScreenBackgroundSamples(opaque), 0);
    EXPECT_FALSE(shouldKeyGreenScreen(opaque));
}

TEST(GreenScreenDecision, TransparentBorderCountsAsBackground) {
    // Transparent black is not green; it counts through the alpha limit alone.
    EXPECT_TRUE(shouldKeyGreenScreen(filled(40, 30, {0, 0, 0, 0})));
}

TEST(GreenScreenDecision, TinyAndEmptyFrames) {
    EXPECT_TRUE(shouldKeyGreenScreen(filled(1, 1, green)));
    // All 96 samples land on the one pixel, so a single-pixel frame is decided entirely by its
    // colour. An empty frame has nothing to sample and is not keyed.
    EXPECT_EQ(greenScreenBackgroundSamples(filled(1, 1, green)), 96);
    EXPECT_FALSE(shouldKeyGreenScreen(filled(1, 1, grey)));
    EXPECT_FALSE(shouldKeyGreenScreen(RgbaBuffer{}));
}

} // namespace
} // namespace velvo
