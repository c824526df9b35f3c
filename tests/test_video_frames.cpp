// Video frames made on our side: the palette through BT.709 and the nearest-neighbour
// scale to 1280x960, in both chroma layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "output/video_frames.h"

using vpc::detail::chroma_layout;
using vpc::detail::make_yuv420_frame;
using vpc::detail::nearest_source;
using vpc::detail::rgb_to_bt709;

namespace {

constexpr int out_w = 1280, out_h = 960;

// BT.709 limited range in floating point, rounded: the definition, not the code's
// integer form.
int rounded(double v) {
    return int(std::floor(v + 0.5));
}
void reference_bt709(int r, int g, int b, int out[3]) {
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    out[0] = rounded(16 + 219 * y / 255);
    out[1] = rounded(128 + 224 * (b - y) / (1.8556 * 255));
    out[2] = rounded(128 + 224 * (r - y) / (1.5748 * 255));
}

TEST(VideoFrames, PaletteColoursAreBt709LimitedRange) {
    struct {
        uint8_t r, g, b;
        int y, cb, cr;
    } known[] = {
        {0, 0, 0, 16, 128, 128},  {255, 255, 255, 235, 128, 128}, {255, 0, 0, 63, 102, 240},
        {0, 255, 0, 173, 42, 26}, {0, 0, 255, 32, 240, 118},      {128, 128, 128, 126, 128, 128},
    };
    for (const auto& k : known) {
        const auto c = rgb_to_bt709(k.r, k.g, k.b);
        EXPECT_EQ(int(c.y), k.y) << int(k.r) << "," << int(k.g) << "," << int(k.b);
        EXPECT_EQ(int(c.cb), k.cb) << int(k.r) << "," << int(k.g) << "," << int(k.b);
        EXPECT_EQ(int(c.cr), k.cr) << int(k.r) << "," << int(k.g) << "," << int(k.b);
    }
    // Every colour the DAC can show (6-bit values widened to 8 bits).
    for (int r6 = 0; r6 < 64; ++r6)
        for (int g6 = 0; g6 < 64; ++g6)
            for (int b6 = 0; b6 < 64; ++b6) {
                const int r = r6 << 2 | r6 >> 4, g = g6 << 2 | g6 >> 4, b = b6 << 2 | b6 >> 4;
                int want[3];
                reference_bt709(r, g, b, want);
                const auto c = rgb_to_bt709(uint8_t(r), uint8_t(g), uint8_t(b));
                ASSERT_EQ(int(c.y), want[0]) << r << "," << g << "," << b;
                ASSERT_EQ(int(c.cb), want[1]) << r << "," << g << "," << b;
                ASSERT_EQ(int(c.cr), want[2]) << r << "," << g << "," << b;
            }
}

// A source image of distinct neighbours: every pixel's index differs from the
// pixels beside and below it, and the palette gives every index its own colour.
struct source {
    int w, h;
    std::vector<uint8_t> indices, palette;
};
source make_source(int w, int h) {
    source s{w, h, std::vector<uint8_t>(size_t(w) * size_t(h)), std::vector<uint8_t>(768)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.indices[size_t(y * w + x)] = uint8_t(x * 7 + y * 13);
    for (int i = 0; i < 256; ++i) {
        s.palette[size_t(3 * i)] = uint8_t(i);
        s.palette[size_t(3 * i + 1)] = uint8_t(255 - i);
        s.palette[size_t(3 * i + 2)] = uint8_t(i * 37);
    }
    return s;
}

// Each sample of the frame against the source pixel under its centre.
void check_frame(const source& s, chroma_layout layout) {
    std::vector<uint8_t> f;
    make_yuv420_frame(f, out_w, out_h, layout, s.indices.data(), s.palette.data(), s.w, s.h);
    ASSERT_EQ(f.size(), size_t(out_w * out_h * 3 / 2));
    auto colour = [&](double cx, double cy) {
        const int x = int(cx * s.w / out_w), y = int(cy * s.h / out_h);
        const uint8_t* p = s.palette.data() + 3 * s.indices[size_t(y * s.w + x)];
        return rgb_to_bt709(p[0], p[1], p[2]);
    };
    for (int y = 0; y < out_h; ++y)
        for (int x = 0; x < out_w; ++x)
            ASSERT_EQ(f[size_t(y * out_w + x)], colour(x + 0.5, y + 0.5).y) << x << "," << y;
    const size_t luma = size_t(out_w * out_h), plane = luma / 4;
    for (int y = 0; y < out_h / 2; ++y)
        for (int x = 0; x < out_w / 2; ++x) {
            const auto want = colour(2 * x + 1, 2 * y + 1);
            const size_t at = size_t(y * out_w / 2 + x);
            const uint8_t cb = layout == chroma_layout::planar ? f[luma + at] : f[luma + 2 * at];
            const uint8_t cr =
                layout == chroma_layout::planar ? f[luma + plane + at] : f[luma + 2 * at + 1];
            ASSERT_EQ(cb, want.cb) << x << "," << y;
            ASSERT_EQ(cr, want.cr) << x << "," << y;
        }
}

TEST(VideoFrames, EachSampleShowsThePixelUnderItsCentre) {
    for (auto size : {std::pair{320, 200}, std::pair{640, 480}})
        for (auto layout : {chroma_layout::planar, chroma_layout::interleaved}) {
            SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second) +
                         (layout == chroma_layout::planar ? " planar" : " interleaved"));
            check_frame(make_source(size.first, size.second), layout);
        }
}

TEST(VideoFrames, FramesOfBothSizesMadeAtOnce) {
    // The encoders' feeders make frames on threads of their own, a 320x200 part and
    // a 640x480 one at the same time near a switch.
    const source small = make_source(320, 200), large = make_source(640, 480);
    std::vector<uint8_t> want_small, want_large;
    make_yuv420_frame(want_small, out_w, out_h, chroma_layout::interleaved, small.indices.data(),
                      small.palette.data(), 320, 200);
    make_yuv420_frame(want_large, out_w, out_h, chroma_layout::interleaved, large.indices.data(),
                      large.palette.data(), 640, 480);
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const source& s = t % 2 ? large : small;
            const std::vector<uint8_t>& want = t % 2 ? want_large : want_small;
            std::vector<uint8_t> f;
            for (int i = 0; i < 40; ++i) {
                make_yuv420_frame(f, out_w, out_h, chroma_layout::interleaved, s.indices.data(),
                                  s.palette.data(), s.w, s.h);
                wrong[size_t(t)] += f != want;
            }
        });
    for (auto& t : threads) t.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
}

TEST(VideoFrames, BlocksAreSharp) {
    // 320x200: 4 columns per pixel, rows in runs of 5, 5, 4, 5, 5 (4.8 on average);
    // 640x480: exact 2x2 blocks, so chroma is exact too.
    std::vector<int> runs;
    int run = 1;
    for (int y = 1; y < out_h; ++y) {
        if (nearest_source(y, out_h, 200) == nearest_source(y - 1, out_h, 200)) {
            ++run;
            continue;
        }
        runs.push_back(run);
        run = 1;
    }
    runs.push_back(run);
    ASSERT_EQ(runs.size(), 200u);
    for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i], i % 5 == 2 ? 4 : 5) << i;
    for (int x = 0; x < out_w; ++x) EXPECT_EQ(nearest_source(x, out_w, 320), x / 4);
    for (int y = 0; y < out_h; ++y) EXPECT_EQ(nearest_source(y, out_h, 480), y / 2);
    for (int y = 0; y < out_h / 2; ++y) EXPECT_EQ(nearest_source(y, out_h / 2, 480), y);
}

}  // namespace
