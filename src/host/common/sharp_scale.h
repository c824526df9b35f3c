// Sharp scaling on the CPU, for windows without a GPU: the picture is enlarged as if
// first pre-scaled by whole factors with nearest neighbour and then filtered linearly
// to the target size, in one pass. Pixels stay crisp; only the one output row or
// column where two source pixels meet is a blend of the two.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vpc::detail {

// One output pixel of an axis: source pixels a and b, weight of b in 256ths (0: a only).
struct sharp_tap {
    uint16_t a = 0, b = 0;
    uint16_t w = 0;
};

// The taps of `out` output pixels from `in` source pixels (both at least 1).
std::vector<sharp_tap> sharp_axis(int in, int out);

// Blends two 32-bit pixels of four 8-bit channels (any order), b weighted w/256.
inline uint32_t blend_pixel(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t lo = (((a & 0xFF00FFu) * (256 - w) + (b & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
    const uint32_t hi =
        ((((a >> 8) & 0xFF00FFu) * (256 - w) + ((b >> 8) & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
    return lo | hi << 8;
}

class sharp_scaler {
  public:
    // Prepares the taps; cheap to call again with the same sizes.
    void configure(int src_w, int src_h, int dst_w, int dst_h);
    // Scales src (src_w * src_h packed pixels, rows without gaps) into dst, whose
    // rows are `dst_pitch` pixels apart.
    void scale(const uint32_t* src, uint32_t* dst, size_t dst_pitch);

  private:
    const uint32_t* expanded(const uint32_t* src, int row);

    int src_w_ = 0, src_h_ = 0, dst_w_ = 0, dst_h_ = 0;
    std::vector<sharp_tap> cols_, rows_;
    std::vector<uint16_t> col_index_;  // cols_[x].a, for rows without blends
    bool cols_pure_ = true;            // no column blends
    int col_factor_ = 0;               // dst_w / src_w when whole, else 0
    std::vector<uint32_t> line_[2];    // the last two source rows scaled across
    int line_row_[2] = {-1, -1};
};

}  // namespace vpc::detail
