/*
 * Checks the colour cube used for green-screen keying at three levels: the stored entries against
 * the written rule, trilinear sampling between them, and the key applied to single pixels. The
 * cube tests read raw entries by index and use them as the reference for the sampler. The pixel
 * tests then work on 8-bit premultiplied values, where rounding calls for small tolerances.
 */
#include "custom_actions/video_chroma_cube.h"

#include <cmath>
#include <gtest/gtest.h>

namespace velvo {
namespace {

// Red varies fastest, then green, then blue, with four floats to an entry. Indices (10, 20, 10)
// give ((10 · 32 + 20) · 32 + 10) · 4 = 43560. Indices must lie in 0 to 31, as nothing here checks
// them.
std::array<float, 4> entry(const std::vector<float>& cube, int ri, int gi, int bi) {
    const std::size_t at = ((static_cast<std::size_t>(bi) * 32 + gi) * 32 + ri) * 4;
    return {cube[at], cube[at + 1], cube[at + 2], cube[at + 3]};
}

TEST(ChromaCube, HasThirtyTwoCubedEntriesOfFourFloats) {
    const std::vector<float>& cube = chromaCubeData();
    EXPECT_EQ(cube.size(), 131072u);
    EXPECT_EQ(cube.size() * sizeof(float), 524288u);
    // Equal addresses show that repeated calls hand out one shared cube and do not build another.
    EXPECT_EQ(&cube, &chromaCubeData());
}

struct GridCase {
    const char* name;
    int ri, gi, bi;
    std::array<float, 4> expected;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const GridCase& c, std::ostream* os) {
    *os << c.name;
}

class ChromaCubeGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(ChromaCubeGrid, FollowsTheKeyRule) {
    const GridCase& c = GetParam();
    const auto value = entry(chromaCubeData(), c.ri, c.gi, c.bi);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(value[i], c.expected[i], 1e-5) << "channel " << i;
    }
}

// Worked by hand from the rule: t = clamp((g − 0.25) / 0.45), m = max(r, b),
// d = clamp((g − m − 0.05) / 0.24), a = 1 − t·d, entry (r·a, min(m + 0.08, g)·a, b·a, a).
INSTANTIATE_TEST_SUITE_P(
    Cases, ChromaCubeGrid,
    ::testing::Values(
        GridCase{"black", 0, 0, 0, {0, 0, 0, 1}}, GridCase{"white", 31, 31, 31, {1, 1, 1, 1}},
        GridCase{"pureGreenIsTransparent", 0, 31, 0, {0, 0, 0, 0}},
        GridCase{"grey", 15, 15, 15, {15 / 31.f, 15 / 31.f, 15 / 31.f, 1}},
        GridCase{"red", 31, 0, 0, {1, 0, 0, 1}}, GridCase{"blue", 0, 0, 31, {0, 0, 1, 1}},
        // g = 20/31, m = 10/31: t = (0.64516 − 0.25)/0.45 = 0.87814, d = 1 → a = 0.12186;
        // green held to m + 0.08 = 0.40258.
        GridCase{"greenishEdge",
                 10,
                 20,
                 10,
                 {10 / 31.f * 0.121863f, 0.402581f * 0.121863f, 10 / 31.f * 0.121863f, 0.121863f}},
        // Yellow: green does not stand above red, nothing is keyed.
        GridCase{"yellow", 31, 31, 0, {1, 1, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChromaCube, SamplingAtGridPointsGivesTheEntries) {
    const std::vector<float>& cube = chromaCubeData();
    for (auto [ri, gi, bi] : {std::array{0, 0, 0}, std::array{31, 31, 31}, std::array{3, 17, 29},
                              std::array{0, 31, 0}, std::array{30, 1, 16}}) {
        // Index 31 is the last grid point, so dividing by 31 puts the indices on the 0 to 1 scale
        // the sampler expects.
        const auto sampled = sampleColorCube(cube, 32, ri / 31.f, gi / 31.f, bi / 31.f);
        const auto expected = entry(cube, ri, gi, bi);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(sampled[i], expected[i], 1e-5);
        }
    }
}

TEST(ChromaCube, InterpolatesBetweenGridPoints) {
    // A cube whose entries are their own coordinates turns trilinear sampling into identity.
    std::vector<float> identity;
    for (int b = 0; b < 4; ++b) {
        for (int g = 0; g < 4; ++g) {
            // Red must be the innermost loop to match the storage order that entry() relies on.
            for (int r = 0; r < 4; ++r) {
                identity.insert(identity.end(), {r / 3.f, g / 3.f, b / 3.f, 1});
            }
        }
    }
    // With four points per axis these inputs fall at 0.3, 1.5 and 2.85 grid steps, so all three
    // axes need real interpolation, the last one in the topmost cell.
    const auto v = sampleColorCube(identity, 4, 0.1f, 0.5f, 0.95f);
    EXPECT_NEAR(v[0], 0.1f, 1e-5);
    EXPECT_NEAR(v[1], 0.5f, 1e-5);
    EXPECT_NEAR(v[2], 0.95f, 1e-5);

    // Halfway between two grid points of the key cube along red: the mean of both entries.
    const std::vector<float>& cube = chromaCubeData();
    // Green and blue sit exactly on grid points, so red alone is blended, with equal weights for
    // points 10 and 11.
    const auto mid = sampleColorCube(cube, 32, 10.5f / 31, 20 / 31.f, 10 / 31.f);
    const auto lo = entry(cube, 10, 20, 10);
    const auto hi = entry(cube, 11, 20, 10);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(mid[i], (lo[i] + hi[i]) / 2, 1e-5);
    }
}

RgbaBuffer onePixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    RgbaBuffer buffer = RgbaBuffer::zeroed(1, 1);
    buffer.bytes = {r, g, b, a};
    return buffer;
}

TEST(GreenScreenKey, PureGreenBecomesTransparent) {
    RgbaBuffer pixel = onePixel(0, 255, 0, 255);
    applyGreenScreenKey(pixel);
    EXPECT_EQ(pixel.bytes, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

// For grey, g − m is 0, so d clamps to 0 and a stays 1. Colour may move by one step in rounding,
// but alpha must stay exact.
TEST(GreenScreenKey, GrayKeepsItsColorAndAlpha) {
    for (std::uint8_t v : {0, 37, 128, 200, 255}) {
        RgbaBuffer pixel = onePixel(v, v, v, 255);
        applyGreenScreenKey(pixel);
        EXPECT_NEAR(pixel.bytes[0], v, 1);
        EXPECT_NEAR(pixel.bytes[1], v, 1);
        EXPECT_NEAR(pixel.bytes[2], v, 1);
        EXPECT_EQ(pixel.bytes[3], 255);
    }
}

// By the rule, g = 0.627 gives t = 0.839, and g − m = 0.392 gives d = 1, so alpha is about 0.161,
// or 41 of 255.
TEST(GreenScreenKey, GreenishEdgeTurnsPartlyTransparentAndLosesSpill) {
    RgbaBuffer pixel = onePixel(60, 160, 60, 255);
    applyGreenScreenKey(pixel);
    EXPECT_GT(pixel.bytes[3], 0);
    EXPECT_LT(pixel.bytes[3], 128);
    // Premultiplied colour never exceeds alpha, and green is no longer far above the others.
    EXPECT_LE(pixel.bytes[0], pixel.bytes[3]);
    EXPECT_LE(pixel.bytes[1], pixel.bytes[3]);
    // The spill limit of 0.08 is scaled by alpha because the stored colours are premultiplied; the
    // extra 2 absorbs byte rounding.
    EXPECT_LE(pixel.bytes[1], pixel.bytes[0] + 0.08 * pixel.bytes[3] + 2);
}

TEST(GreenScreenKey, KeepsTheAlphaOfTranslucentPixels) {
    RgbaBuffer grey = onePixel(64, 64, 64, 128);
    applyGreenScreenKey(grey);
    EXPECT_EQ(grey.bytes, (std::vector<std::uint8_t>{64, 64, 64, 128}));

    RgbaBuffer transparent = onePixel(0, 0, 0, 0);
    applyGreenScreenKey(transparent);
    EXPECT_EQ(transparent.bytes, (std::vector<std::uint8_t>{0, 0, 0, 0}));

    // Premultiplied, this is full green at half opacity. Taken at face value, 128 would give t =
    // 0.56 and leave some alpha, so the result of 0 depends on judging the colour with its alpha
    // divided out.
    RgbaBuffer halfGreen = onePixel(0, 128, 0, 128);
    applyGreenScreenKey(halfGreen);
    EXPECT_EQ(halfGreen.bytes[3], 0);
}

} // namespace
} // namespace velvo
