/*
 * Checks the geometry that takes a decoded frame to its place on the 256 × 277 action canvas.
 * Visible bounds come from alpha, become a crop rectangle, and the crop is scaled and placed by
 * the canvas fit; the normalized-frame tests run that placement on real images and measure the
 * outcome with the bounds function again. The remaining tests cover turning pixels by a display
 * matrix and limiting a frame's size, both on plain numbers or tiny frames whose results can be
 * worked out by hand.
 */
#include "custom_actions/video_canvas_fit.h"
#include "custom_actions/video_orientation.h"
#include "custom_actions/video_pixel_bounds.h"

#include <QImage>
#include <gtest/gtest.h>

namespace velvo {
namespace {

// Colour bytes stay zero and alpha alone is set, so a pixel found by the bounds search was found
// by its alpha. Coordinates must lie inside the w × h buffer.
RgbaBuffer transparentWith(int w, int h, std::vector<std::tuple<int, int, std::uint8_t>> alphas) {
    RgbaBuffer buffer = RgbaBuffer::zeroed(w, h);
    for (auto [x, y, a] : alphas) {
        buffer.pixel(x, y)[3] = a;
    }
    return buffer;
}

struct BoundsCase {
    const char* name;
    RgbaBuffer image;
    std::optional<PixelBounds> expected;
};

void PrintTo(const BoundsCase& c, std::ostream* os) {
    *os << c.name;
}

class VisibleBoundsTable : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(VisibleBoundsTable, FindsPixelsAboveAlphaTwelve) {
    EXPECT_EQ(visiblePixelBounds(GetParam().image), GetParam().expected);
}

// Bounds are left, top, right, bottom, with the last two inclusive, so one visible pixel gives
// equal pairs. Pixels (6, 1) and (2, 4) give {2, 1, 6, 4}, a box with neither pixel at its
// top-left corner.
INSTANTIATE_TEST_SUITE_P(
    Cases, VisibleBoundsTable,
    ::testing::Values(BoundsCase{"empty", RgbaBuffer{}, std::nullopt},
                      BoundsCase{"transparent", transparentWith(8, 6, {}), std::nullopt},
                      BoundsCase{"alphaTwelveIsInvisible", transparentWith(8, 6, {{5, 3, 12}}),
                                 std::nullopt},
                      BoundsCase{"alphaThirteenIsVisible", transparentWith(8, 6, {{5, 3, 13}}),
                                 PixelBounds{5, 3, 5, 3}},
                      BoundsCase{"twoPixels", transparentWith(8, 6, {{6, 1, 255}, {2, 4, 200}}),
                                 PixelBounds{2, 1, 6, 4}},
                      BoundsCase{"corners", transparentWith(8, 6, {{0, 0, 255}, {7, 5, 255}}),
                                 PixelBounds{0, 0, 7, 5}},
                      BoundsCase{"faintPixelsIgnored",
                                 transparentWith(8, 6, {{0, 0, 12}, {7, 5, 12}, {3, 2, 99}}),
                                 PixelBounds{3, 2, 3, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// The union takes the smaller left and top and the larger right and bottom; joining a box with
// itself changes nothing.
TEST(VisibleBounds, UnionWidensBothWays) {
    EXPECT_EQ(unionBounds({2, 3, 5, 9}, {4, 1, 8, 6}), (PixelBounds{2, 1, 8, 9}));
    EXPECT_EQ(unionBounds({2, 3, 5, 9}, {2, 3, 5, 9}), (PixelBounds{2, 3, 5, 9}));
}

struct FitCase {
    double w, h;
    double scale, x, width, height;
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.w << "x" << c.h;
}

class CanvasFitTable : public ::testing::TestWithParam<FitCase> {};

// The usable area is 256 − 12 = 244 by 277 − 12 = 265, and the scale is the smaller of 244/w and
// 265/h. For 100 × 50 that is min(2.44, 5.3) = 2.44, giving 244 × 122 at x = (256 − 244)/2 = 6.
// The bottom margin y is 6 whatever the crop, so the table has no column for it.
TEST_P(CanvasFitTable, CentersAboveTheBottomMargin) {
    const FitCase& c = GetParam();
    const CanvasPlacement p = fitIntoActionCanvas(c.w, c.h);
    EXPECT_NEAR(p.scale, c.scale, 1e-9);
    EXPECT_NEAR(p.x, c.x, 1e-9);
    EXPECT_DOUBLE_EQ(p.y, 6);
    EXPECT_NEAR(p.width, c.width, 1e-9);
    EXPECT_NEAR(p.height, c.height, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Cases, CanvasFitTable,
                         ::testing::Values(
                             // width limits: 6-pixel side margins
                             FitCase{100, 50, 2.44, 6, 244, 122},
                             // height limits at scale 1
                             FitCase{50, 265, 1, 103, 50, 265}, FitCase{244, 265, 1, 6, 244, 265},
                             // large crops shrink, small ones grow
                             FitCase{488, 530, 0.5, 6, 244, 265},
                             FitCase{10, 10, 24.4, 6, 244, 244},
                             FitCase{1, 265, 1, 127.5, 1, 265}));

// The placement's y counts up from the bottom while image rows count down from the top, hence 277
// − y − height.
TEST(CanvasFit, TopEdgeFromTheTop) {
    EXPECT_DOUBLE_EQ(fitIntoActionCanvas(100, 50).topFromCanvasTop(), 277 - 6 - 122);
    EXPECT_DOUBLE_EQ(fitIntoActionCanvas(50, 265).topFromCanvasTop(), 6);
}

TEST(CropRect, FromBoundsAndClippedToTheImage) {
    // Inclusive bounds need one added to get a size: 109 − 10 + 1 = 100 and 69 − 20 + 1 = 50.
    EXPECT_EQ(cropRectOf({10, 20, 109, 69}), (PixelRect{10, 20, 100, 50}));
    EXPECT_EQ(intersectWithImage({10, 20, 100, 50}, 640, 480), (PixelRect{10, 20, 100, 50}));
    // A start of −5 and a size of 20 reach to 15; clipping to 0 and 10 must shorten the size as
    // well as move the corner.
    EXPECT_EQ(intersectWithImage({-5, -5, 20, 20}, 10, 10), (PixelRect{0, 0, 10, 10}));
    EXPECT_EQ(intersectWithImage({8, 8, 20, 20}, 10, 10), (PixelRect{8, 8, 2, 2}));
    // Column 10 is the first one outside a 10-pixel image, so nothing overlaps and there is no
    // rectangle, not one of zero width.
    EXPECT_EQ(intersectWithImage({10, 0, 5, 5}, 10, 10), std::nullopt);
}

// The image must convert to pixels, since the result is dereferenced directly; callers assert that
// the frame exists first. The pixels are returned so a test can also check colours without
// converting again.
RgbaBuffer boundsOf(const QImage& image, std::optional<PixelBounds>& out) {
    RgbaBuffer pixels = *rgbaPixels(image);
    out = visiblePixelBounds(pixels);
    return pixels;
}

TEST(NormalizedFrame, FitsTheCropIntoTheCanvas) {
    QImage source(300, 200, QImage::Format_RGBA8888_Premultiplied);
    source.fill(Qt::transparent);
    // A 100 × 50 red block at (40, 30): cropping to it gives a 244 × 122 block at x = 6,
    // 6 pixels above the bottom.
    for (int y = 30; y < 80; ++y) {
        for (int x = 40; x < 140; ++x) {
            source.setPixelColor(x, y, QColor(255, 0, 0));
        }
    }
    const auto frame = normalizedFrame(source, {40, 30, 100, 50});
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), QSize(256, 277));
    EXPECT_TRUE(frame->hasAlphaChannel());
    std::optional<PixelBounds> bounds;
    const RgbaBuffer pixels = boundsOf(*frame, bounds);
    // The block's inclusive right edge is 6 + 244 − 1 = 249 and its bottom edge 149 + 122 − 1 =
    // 270.
    EXPECT_EQ(bounds, (PixelBounds{6, 277 - 6 - 122, 249, 270}));
    EXPECT_EQ(pixels.pixel(0, 0)[3], 0);
    // This point is close to the middle of the scaled block, away from edges where smoothing could
    // mix in transparency.
    const std::uint8_t* centre = pixels.pixel(128, 210);
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[1], 0);
    EXPECT_EQ(centre[3], 255);
}

TEST(NormalizedFrame, TallCropIsCentered) {
    QImage source(50, 265, QImage::Format_RGBA8888_Premultiplied);
    source.fill(QColor(0, 0, 255));
    const auto frame = normalizedFrame(source, {0, 0, 50, 265});
    ASSERT_TRUE(frame);
    std::optional<PixelBounds> bounds;
    boundsOf(*frame, bounds);
    // This crop fits at scale 1, so the size is unchanged: x runs from (256 − 50)/2 = 103 to 152
    // and y from 6 to 270.
    EXPECT_EQ(bounds, (PixelBounds{103, 6, 152, 270}));
}

TEST(NormalizedFrame, RefusesACropOutsideTheImage) {
    QImage source(20, 20, QImage::Format_RGBA8888_Premultiplied);
    source.fill(Qt::white);
    EXPECT_FALSE(normalizedFrame(source, {30, 30, 5, 5}));
    EXPECT_FALSE(normalizedFrame(QImage(), {0, 0, 5, 5}));
    // Partly outside: the part inside is used.
    EXPECT_TRUE(normalizedFrame(source, {10, 10, 50, 50}));
}

// A 3 × 2 frame whose pixels carry their own coordinates in red (x) and green (y).
RgbaBuffer coordinateFrame() {
    RgbaBuffer frame = RgbaBuffer::zeroed(3, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            std::uint8_t* p = frame.pixel(x, y);
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[3] = 255;
        }
    }
    return frame;
}

// Reads back which source pixel ended up at this position, given that the frame began as
// coordinateFrame().
std::pair<int, int> sourceAt(const RgbaBuffer& frame, int x, int y) {
    return {frame.pixel(x, y)[0], frame.pixel(x, y)[1]};
}

// This is 1.0 in 16.16 fixed point, the form of the matrix's rotation entries.
constexpr std::int32_t one = 1 << 16;

struct MatrixCase {
    const char* name;
    std::array<std::int32_t, 9> matrix;
    DisplayTransform expected;
};

void PrintTo(const MatrixCase& c, std::ostream* os) {
    *os << c.name;
}

class DisplayMatrixTable : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(DisplayMatrixTable, ReadsTheQuarterTurn) {
    EXPECT_EQ(displayTransformFromMatrix(GetParam().matrix), GetParam().expected);
}

// The expected transform holds matrix entries 0, 1, 3 and 4 in units of one, so {0, −one, 0, one,
// 0, …} reads as {0, −1, 1, 0}. In the eighth turn, 46341/65536 is about 0.7071, the cosine of 45
// degrees, which is no whole unit.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayMatrixTable,
    ::testing::Values(
        MatrixCase{"identity", {one, 0, 0, 0, one, 0, 0, 0, 1 << 30}, {1, 0, 0, 1}},
        // What a clip tagged with rotate=90 carries.
        MatrixCase{"rotateTag90", {0, -one, 0, one, 0, 0, 0, 0, 1 << 30}, {0, -1, 1, 0}},
        MatrixCase{"rotateTag270", {0, one, 0, -one, 0, 0, 0, 0, 1 << 30}, {0, 1, -1, 0}},
        MatrixCase{"halfTurn", {-one, 0, 0, 0, -one, 0, 0, 0, 1 << 30}, {-1, 0, 0, -1}},
        MatrixCase{"mirror", {-one, 0, 0, 0, one, 0, 0, 0, 1 << 30}, {-1, 0, 0, 1}},
        // 45 degrees cannot be shown by turning pixels: left as coded.
        MatrixCase{"eighthTurn", {46341, 46341, 0, -46341, 46341, 0, 0, 0, 1 << 30}, {}},
        MatrixCase{"zero", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Turning about the origin yields negative coordinates, so the result is shifted back to start at
// zero. With (y, −x), source (2, 0) goes to (0, −2), and adding 2 to y puts it at (0, 0).
TEST(DisplayTransform, TurnsPixels) {
    const RgbaBuffer frame = coordinateFrame();

    const RgbaBuffer same = applyDisplayTransform(frame, {});
    EXPECT_EQ(same.bytes, frame.bytes);

    // (x', y') = (y, −x): the top-right source pixel lands top-left, the top-left bottom-left.
    const RgbaBuffer turned = applyDisplayTransform(frame, {0, -1, 1, 0});
    // A quarter turn swaps width and height. These checks stop the test before pixels are read at
    // positions a wrongly sized buffer might not have.
    ASSERT_EQ(turned.width, 2);
    ASSERT_EQ(turned.height, 3);
    EXPECT_EQ(sourceAt(turned, 0, 0), std::make_pair(2, 0));
    EXPECT_EQ(sourceAt(turned, 0, 2), std::make_pair(0, 0));
    EXPECT_EQ(sourceAt(turned, 1, 0), std::make_pair(2, 1));

    // (x', y') = (−y, x): the top-left source pixel lands top-right.
    const RgbaBuffer other = applyDisplayTransform(frame, {0, 1, -1, 0});
    EXPECT_EQ(sourceAt(other, 1, 0), std::make_pair(0, 0));
    EXPECT_EQ(sourceAt(other, 0, 2), std::make_pair(2, 1));

    const RgbaBuffer half = applyDisplayTransform(frame, {-1, 0, 0, -1});
    ASSERT_EQ(half.width, 3);
    EXPECT_EQ(sourceAt(half, 0, 0), std::make_pair(2, 1));

    const RgbaBuffer mirrored = applyDisplayTransform(frame, {-1, 0, 0, 1});
    EXPECT_EQ(sourceAt(mirrored, 0, 1), std::make_pair(2, 1));
}

// The longer side sets the scale: 768/1920 = 0.4 takes 1080 to 432. Smaller frames are not
// enlarged. The short side rounds, 10 · 0.192 = 1.92 to 2, and is held at 1 when it would round to
// 0. A zero side gives the default size.
TEST(FrameBound, KeepsAspectWithinTheSquare) {
    EXPECT_EQ(sizeWithinMaximum(1920, 1080, 768), (FrameSize{768, 432}));
    EXPECT_EQ(sizeWithinMaximum(1080, 1920, 768), (FrameSize{432, 768}));
    EXPECT_EQ(sizeWithinMaximum(320, 240, 768), (FrameSize{320, 240}));
    EXPECT_EQ(sizeWithinMaximum(768, 768, 768), (FrameSize{768, 768}));
    EXPECT_EQ(sizeWithinMaximum(4000, 10, 768), (FrameSize{768, 2}));
    EXPECT_EQ(sizeWithinMaximum(10000, 1, 768), (FrameSize{768, 1}));
    EXPECT_EQ(sizeWithinMaximum(0, 10, 768), (FrameSize{}));
}

} // namespace
} // namespace velvo
