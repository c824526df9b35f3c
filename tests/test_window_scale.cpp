// The window's CPU scaling: the same picture as a whole-factor nearest-neighbour
// pre-scale followed by a linear filter, in one pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "host/common/sharp_scale.h"

using vpc::detail::blend_pixel;
using vpc::detail::sharp_axis;
using vpc::detail::sharp_scaler;

namespace {

// The two-step scaling done literally in floating point: pre-scale by the smallest
// whole factor reaching `out`, then sample the pre-scaled line linearly at each
// output pixel's centre (edges clamped). Returns the weight of each source pixel.
std::vector<double> reference_weights(int in, int out, int x) {
    const int f = std::max(1, (out + in - 1) / in);
    const int pre = in * f;
    double u = (x + 0.5) * pre / out - 0.5;
    u = std::max(0.0, u);
    const int left = int(std::floor(u));
    const int right = std::min(left + 1, pre - 1);
    const double frac = u - left;
    std::vector<double> w(size_t(in), 0.0);
    w[size_t(left / f)] += 1 - frac;
    w[size_t(right / f)] += frac;
    return w;
}

TEST(WindowScale, TapsMatchTheTwoStepScalingOnEveryAxisSize) {
    const int cases[][2] = {{320, 1280}, {200, 960},  {200, 720},  {200, 1024}, {320, 1000},
                            {480, 960},  {640, 1280}, {640, 1366}, {200, 199},  {320, 321}};
    for (const auto& c : cases) {
        const int in = c[0], out = c[1];
        const auto taps = sharp_axis(in, out);
        ASSERT_EQ(taps.size(), size_t(out));
        int blended = 0;
        for (int x = 0; x < out; ++x) {
            const auto ref = reference_weights(in, out, x);
            std::vector<double> got(size_t(in), 0.0);
            got[taps[size_t(x)].a] += 1 - taps[size_t(x)].w / 256.0;
            got[taps[size_t(x)].b] += taps[size_t(x)].w / 256.0;
            for (int i = 0; i < in; ++i)
                ASSERT_NEAR(got[size_t(i)], ref[size_t(i)], 1.0 / 256 + 1e-9)
                    << in << " -> " << out << " at " << x << ", source " << i;
            blended += taps[size_t(x)].w != 0;
        }
        // Sharp: only where two source pixels meet is anything blended.
        EXPECT_LE(blended, in) << in << " -> " << out;
        if (out % in == 0) {
            EXPECT_EQ(blended, 0) << in << " -> " << out;
        }
    }
}

TEST(WindowScale, PictureIsTheSeparableBlendAndFlatAreasStayExact) {
    const int sw = 7, sh = 5, dw = 30, dh = 23;  // odd sizes: blends and SIMD remainders
    std::vector<uint32_t> src(size_t(sw) * sh);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = 0xFF000000u | uint32_t(i * 37 % 256) << 16 | uint32_t(i * 91 % 256) << 8 |
                 uint32_t(i * 13 % 256);
    src[0] = src[1] = src[sw] = src[sw + 1] = 0xFF102030u;  // a flat 2x2 block
    const size_t pitch = dw + 3;
    std::vector<uint32_t> dst(pitch * dh, 0xDEADBEEFu);
    sharp_scaler s;
    s.configure(sw, sh, dw, dh);
    s.scale(src.data(), dst.data(), pitch);
    const auto cols = sharp_axis(sw, dw), rows = sharp_axis(sh, dh);
    for (int y = 0; y < dh; ++y) {
        const auto r = rows[size_t(y)];
        for (int x = 0; x < dw; ++x) {
            const auto c = cols[size_t(x)];
            auto across = [&](int row) {
                const uint32_t* line = src.data() + size_t(row) * sw;
                return c.w ? blend_pixel(line[c.a], line[c.b], c.w) : line[c.a];
            };
            const uint32_t want = r.w ? blend_pixel(across(r.a), across(r.b), r.w) : across(r.a);
            ASSERT_EQ(dst[size_t(y) * pitch + size_t(x)], want) << x << "," << y;
        }
        for (size_t x = dw; x < pitch; ++x) ASSERT_EQ(dst[size_t(y) * pitch + x], 0xDEADBEEFu);
    }
    // Inside the flat block no blend changes the colour, and alpha stays opaque.
    EXPECT_EQ(dst[0], 0xFF102030u);
    EXPECT_EQ(dst[pitch + 1], 0xFF102030u);
    EXPECT_EQ(blend_pixel(0xFF102030u, 0xFF102030u, 100), 0xFF102030u);
    EXPECT_EQ(blend_pixel(0xFFFFFFFFu, 0xFFFFFFFFu, 255), 0xFFFFFFFFu);
}

}  // namespace
