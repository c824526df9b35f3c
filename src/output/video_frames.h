// Video frames in the encoder's own pixel format: a paletted screen image scaled by
// nearest neighbour to the video's size and converted to BT.709 limited-range YCbCr
// 4:2:0, made once per new screen image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vpc::detail {

// How the two chroma planes follow the luma plane: planar is yuv420p (Cb plane, then
// Cr plane), interleaved is NV12 (one plane of Cb, Cr pairs), what x264 works in.
enum class chroma_layout { planar, interleaved };

// One palette entry (8-bit R, G, B) as BT.709 limited-range Y, Cb, Cr, each the exact
// value rounded to the nearest integer.
struct ycbcr {
    uint8_t y, cb, cr;
};
ycbcr rgb_to_bt709(uint8_t r, uint8_t g, uint8_t b);

// The source row or column that output row or column `out` of `out_size` shows when
// `src_size` are scaled by nearest neighbour: the one under its centre.
inline int nearest_source(int out, int out_size, int src_size) {
    return int((int64_t(2 * out + 1) * src_size) / (int64_t(2) * out_size));
}

// Bytes of one out_w x out_h frame (both even).
inline size_t yuv420_frame_bytes(int out_w, int out_h) {
    return size_t(out_w) * size_t(out_h) * 3 / 2;
}

// Writes the w x h image (palette indices, rows top to bottom; the palette as 768
// bytes of 8-bit RGB) as an out_w x out_h frame into frame (resized to fit). Each
// luma sample shows the source pixel under its centre, each chroma sample the source
// pixel under the centre of its 2x2 luma block (as ffmpeg's nearest-neighbour scaler
// does), so 320x200 becomes 4x4 and 4x5 blocks and 640x480 exact 2x2 blocks.
void make_yuv420_frame(std::vector<uint8_t>& frame, int out_w, int out_h, chroma_layout layout,
                       const uint8_t* indices, const uint8_t* rgb_palette, int w, int h);

}  // namespace vpc::detail
