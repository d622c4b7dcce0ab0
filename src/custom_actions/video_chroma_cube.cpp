/*
 * Removes a green background by looking colours up in a table. The table is computed once from a
 * keying formula and shared; applyColorCube then replaces each pixel of a frame with a value
 * blended from the eight nearest entries. Table entries are premultiplied, and so are the frame's
 * pixels, so colour is divided by alpha before the lookup and the result is multiplied by alpha
 * after it.
 */
#include "custom_actions/video_chroma_cube.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velvo {

namespace {

float clamp01(float v) {
    return std::min(std::max(v, 0.0f), 1.0f);
}

// Rounds to the nearest byte rather than down: 0.5 becomes 127.5 and then 128.
std::uint8_t toByte(float v) {
    return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255.0f));
}

// Where a channel value falls between two grid points of the cube.
struct GridStep {
    int lower = 0;
    float fraction = 0;
};

// The lower point stops at dimension - 2 so that lower + 1 is still in the cube. With 32 points,
// the value 1 gives lower 30 and fraction 1, which is exactly point 31. Needs a dimension of at
// least 2.
GridStep gridStep(float value, int dimension) {
    const float scaled = clamp01(value) * static_cast<float>(dimension - 1);
    const int lower = std::min(static_cast<int>(scaled), dimension - 2);
    return {.lower = lower, .fraction = scaled - static_cast<float>(lower)};
}

std::array<float, 4> interpolate(const std::vector<float>& cube, int dimension, GridStep r,
                                 GridStep g, GridStep b) {
    const std::size_t dim = static_cast<std::size_t>(dimension);
    // Red neighbours lie 4 floats apart, green ones 4 × dim and blue ones 4 × dim × dim, matching
    // the order in which makeChromaCubeData appends.
    auto at = [&](int ri, int gi, int bi) {
        return cube.data() +
               ((static_cast<std::size_t>(bi) * dim + static_cast<std::size_t>(gi)) * dim +
                static_cast<std::size_t>(ri)) *
                   4;
    };
    const float* c000 = at(r.lower, g.lower, b.lower);
    const float* c100 = at(r.lower + 1, g.lower, b.lower);
    const float* c010 = at(r.lower, g.lower + 1, b.lower);
    const float* c110 = at(r.lower + 1, g.lower + 1, b.lower);
    const float* c001 = at(r.lower, g.lower, b.lower + 1);
    const float* c101 = at(r.lower + 1, g.lower, b.lower + 1);
    const float* c011 = at(r.lower, g.lower + 1, b.lower + 1);
    const float* c111 = at(r.lower + 1, g.lower + 1, b.lower + 1);
    const float fr = r.fraction, fg = g.fraction, fb = b.fraction;
    std::array<float, 4> out{};
    // Blends along red, then green, then blue. Alpha is blended like the colours, which is sound
    // because the entries are premultiplied.
    for (int c = 0; c < 4; ++c) {
        const float x00 = c000[c] + (c100[c] - c000[c]) * fr;
        const float x10 = c010[c] + (c110[c] - c010[c]) * fr;
        const float x01 = c001[c] + (c101[c] - c001[c]) * fr;
        const float x11 = c011[c] + (c111[c] - c011[c]) * fr;
        const float y0 = x00 + (x10 - x00) * fg;
        const float y1 = x01 + (x11 - x01) * fg;
        out[static_cast<std::size_t>(c)] = y0 + (y1 - y0) * fb;
    }
    return out;
}

} // namespace

std::vector<float> makeChromaCubeData() {
    constexpr int n = kChromaCubeDimension;
    std::vector<float> cube;
    cube.reserve(static_cast<std::size_t>(n * n * n * 4));
    for (int bi = 0; bi < n; ++bi) {
        for (int gi = 0; gi < n; ++gi) {
            for (int ri = 0; ri < n; ++ri) {
                // 31 is the last index of the 32 points, so the grid reaches both 0 and 1.
                const float r = static_cast<float>(ri) / 31.0f;
                const float g = static_cast<float>(gi) / 31.0f;
                const float b = static_cast<float>(bi) / 31.0f;
                // Two ramps must both be up for a colour to fade: t for green itself, from 0.25 to
                // 0.70, and d for its lead over red and blue, from 0.05 to 0.29. White has t = 1
                // but d = 0 and stays opaque; pure green has both at 1 and vanishes.
                const float t = clamp01((g - 0.25f) / 0.45f);
                const float m = std::max(r, b);
                const float d = clamp01((g - m - 0.05f) / 0.24f);
                const float a = 1.0f - t * d;
                cube.push_back(r * a);
                // With red and blue at 0.53 and green at 0.70, alpha is 0.5 and green is held to
                // 0.61, stored as 0.305.
                cube.push_back(std::min(m + 0.08f, g) * a);
                cube.push_back(b * a);
                cube.push_back(a);
            }
        }
    }
    return cube;
}

const std::vector<float>& chromaCubeData() {
    // A function-local static is initialised once even when several threads arrive together.
    static const std::vector<float> cube = makeChromaCubeData();
    return cube;
}

std::array<float, 4> sampleColorCube(const std::vector<float>& cube, int dimension, float red,
                                     float green, float blue) {
    // Without a usable cube the colour comes back unchanged and opaque; reading on would run past
    // the data.
    if (dimension < 2 || cube.size() < static_cast<std::size_t>(dimension) *
                                           static_cast<std::size_t>(dimension) *
                                           static_cast<std::size_t>(dimension) * 4) {
        return {red, green, blue, 1.0f};
    }
    return interpolate(cube, dimension, gridStep(red, dimension), gridStep(green, dimension),
                       gridStep(blue, dimension));
}

void applyColorCube(RgbaBuffer& frame, const std::vector<float>& cube, int dimension) {
    if (frame.isEmpty() || dimension < 2 ||
        cube.size() < static_cast<std::size_t>(dimension) * static_cast<std::size_t>(dimension) *
                          static_cast<std::size_t>(dimension) * 4) {
        return;
    }
    // Opaque pixels, the usual case for video, look their channels up in a table.
    std::array<GridStep, 256> steps;
    for (int v = 0; v < 256; ++v) {
        steps[static_cast<std::size_t>(v)] = gridStep(static_cast<float>(v) / 255.0f, dimension);
    }
    std::uint8_t* p = frame.bytes.data();
    const std::size_t count = frame.bytes.size() / 4;
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        const std::uint8_t alpha = p[3];
        // Handled apart because the division below would be by zero. The colour is cleared to
        // agree with zero alpha.
        if (alpha == 0) {
            p[0] = p[1] = p[2] = 0;
            continue;
        }
        std::array<float, 4> out;
        float scale = 1.0f;
        if (alpha == 255) {
            out = interpolate(cube, dimension, steps[p[0]], steps[p[1]], steps[p[2]]);
        } else {
            scale = static_cast<float>(alpha) / 255.0f;
            // Colour and alpha are both bytes, so their ratio is already the straight value: 64 at
            // alpha 128 gives 0.5.
            const float inverse = 1.0f / static_cast<float>(alpha);
            out = interpolate(cube, dimension,
                              gridStep(static_cast<float>(p[0]) * inverse, dimension),
                              gridStep(static_cast<float>(p[1]) * inverse, dimension),
                              gridStep(static_cast<float>(p[2]) * inverse, dimension));
        }
        // The pixel's own alpha scales all four channels, which keeps them premultiplied: alpha
        // 128 with a cube alpha of 0.5 ends as 64.
        p[0] = toByte(out[0] * scale);
        p[1] = toByte(out[1] * scale);
        p[2] = toByte(out[2] * scale);
        p[3] = toByte(out[3] * scale);
    }
}

} // namespace velvo
