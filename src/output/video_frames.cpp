// Video frames in the encoder's own pixel format (see video_frames.h). A source row
// is converted once and its output rows are copies of the first, so a frame costs
// about one pass over the source image and a copy of the result.
#include "output/video_frames.h"

#include <cstring>

namespace vpc::detail {
namespace {

// BT.709: Kr = 0.2126, Kb = 0.0722, in ten-thousandths, so the conversion is exact
// integer arithmetic: luma 16-235 and chroma 16-240 (219 and 224 steps).
constexpr int64_t kr = 2126, kg = 7152, kb = 722, one = 10000;

// n / d rounded to the nearest integer, halves away from zero (d > 0).
int64_t round_div(int64_t n, int64_t d) {
    return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}

// Which source index each output sample of a row shows.
void column_map(std::vector<int>& map, int out_size, int src_size) {
    map.resize(size_t(out_size));
    for (int i = 0; i < out_size; ++i) map[size_t(i)] = nearest_source(i, out_size, src_size);
}

}  // namespace

ycbcr rgb_to_bt709(uint8_t r, uint8_t g, uint8_t b) {
    // Y' = Kr R + Kg G + Kb B; Cb = (B - Y') / (2 (1 - Kb)); Cr = (R - Y') / (2 (1 - Kr)).
    const int64_t y = kr * r + kg * g + kb * b;  // Y' * one
    const int64_t cb = one * b - y, cr = one * r - y;
    return {uint8_t(16 + round_div(219 * y, 255 * one)),
            uint8_t(128 + round_div(224 * cb, 255 * 2 * (one - kb))),
            uint8_t(128 + round_div(224 * cr, 255 * 2 * (one - kr)))};
}

void make_yuv420_frame(std::vector<uint8_t>& frame, int out_w, int out_h, chroma_layout layout,
                       const uint8_t* indices, const uint8_t* rgb_palette, int w, int h) {
    uint8_t ys[256], cbs[256], crs[256];
    for (int i = 0; i < 256; ++i) {
        const uint8_t* p = rgb_palette + 3 * i;
        const ycbcr c = rgb_to_bt709(p[0], p[1], p[2]);
        ys[i] = c.y;
        cbs[i] = c.cb;
        crs[i] = c.cr;
    }
    const int cw = out_w / 2, ch = out_h / 2;
    frame.resize(yuv420_frame_bytes(out_w, out_h));
    // Local: the feeders make frames of different sizes at once.
    std::vector<int> luma_cols, chroma_cols;
    column_map(luma_cols, out_w, w);
    column_map(chroma_cols, cw, w);

    uint8_t* y_plane = frame.data();
    int last = -1;
    for (int oy = 0; oy < out_h; ++oy) {
        uint8_t* row = y_plane + size_t(oy) * size_t(out_w);
        const int sy = nearest_source(oy, out_h, h);
        if (sy == last) {
            std::memcpy(row, row - out_w, size_t(out_w));
            continue;
        }
        last = sy;
        const uint8_t* src = indices + size_t(sy) * size_t(w);
        for (int ox = 0; ox < out_w; ++ox) row[ox] = ys[src[luma_cols[size_t(ox)]]];
    }

    uint8_t* chroma = y_plane + size_t(out_w) * size_t(out_h);
    const size_t plane = size_t(cw) * size_t(ch);
    last = -1;
    for (int cy = 0; cy < ch; ++cy) {
        const int sy = nearest_source(cy, ch, h);
        const uint8_t* src = indices + size_t(sy) * size_t(w);
        if (layout == chroma_layout::interleaved) {
            uint8_t* row = chroma + size_t(cy) * size_t(out_w);
            if (sy == last) {
                std::memcpy(row, row - out_w, size_t(out_w));
                continue;
            }
            for (int cx = 0; cx < cw; ++cx) {
                const uint8_t i = src[chroma_cols[size_t(cx)]];
                row[2 * cx] = cbs[i];
                row[2 * cx + 1] = crs[i];
            }
        } else {
            uint8_t* cb_row = chroma + size_t(cy) * size_t(cw);
            uint8_t* cr_row = cb_row + plane;
            if (sy == last) {
                std::memcpy(cb_row, cb_row - cw, size_t(cw));
                std::memcpy(cr_row, cr_row - cw, size_t(cw));
                continue;
            }
            for (int cx = 0; cx < cw; ++cx) {
                const uint8_t i = src[chroma_cols[size_t(cx)]];
                cb_row[cx] = cbs[i];
                cr_row[cx] = crs[i];
            }
        }
        last = sy;
    }
}

}  // namespace vpc::detail
