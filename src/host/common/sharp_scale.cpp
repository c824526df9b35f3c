/*
 * Scales a picture in two steps that share one kind of table: each axis gets a list of taps, a
 * source row is stretched across with the column taps, and the row taps then copy one stretched
 * row or blend two. configure must run before scale, as it builds the tables and sizes the row
 * cache. The cache holds two stretched rows, so neighbouring output rows that use the same source
 * row do not stretch it again.
 */
#include "host/common/sharp_scale.h"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vpc::detail {

namespace {

// out = a and b blended, b weighted w/256, for n pixels.
void blend_row(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t* out, int n) {
    int x = 0;
#ifdef __SSE2__
    // Four pixels at a time in 16-bit lanes; the sums stay below 65,536.
    const __m128i zero = _mm_setzero_si128();
    const __m128i wa = _mm_set1_epi16(short(256 - w)), wb = _mm_set1_epi16(short(w));
    for (; x + 4 <= n; x += 4) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        // The shift must be the logical one: a sum can reach 255 * 256 = 65,280, which a signed
        // lane would take as negative.
        const __m128i lo =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), wa),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), wb)),
                           8);
        const __m128i hi =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), wa),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), wb)),
                           8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
    }
#endif
    // The last 0 to 3 pixels, or the whole row without SSE2; blend_pixel rounds down the same way,
    // so both paths give equal pixels.
    for (; x < n; ++x) out[x] = blend_pixel(a[x], b[x], w);
}

}  // namespace

std::vector<sharp_tap> sharp_axis(int in, int out) {
    std::vector<sharp_tap> taps(size_t(std::max(out, 0)));
    if (in < 1 || out < 1) return taps;
    // The pre-scale: the smallest whole factor that reaches the output size.
    const int64_t f = std::max(1, (out + in - 1) / in);
    const int64_t pre = int64_t(in) * f;
    const int64_t den = 2 * int64_t(out);
    // From 2 pixels to 3: f = 2, pre = 4, den = 6. The centres give num = 1, 9 and 17, so the
    // outer pixels are pure 0 and 1, and the middle one blends 0 and 1 with w = (3 * 256 + 3) / 6
    // = 128.
    for (int x = 0; x < out; ++x) {
        // Output pixel centre in pre-scaled pixels, less half a pixel, times 2 * out:
        // the linear filter's left tap and its fraction, clamped at the edges.
        const int64_t num = (2 * int64_t(x) + 1) * pre - out;
        sharp_tap& t = taps[size_t(x)];
        if (num <= 0) continue;
        const int64_t left = num / den;
        const int64_t right = std::min(left + 1, pre - 1);
        const int64_t a = left / f, b = right / f;
        int64_t w = ((num % den) * 256 + den / 2) / den;
        t.a = uint16_t(a);
        if (a == b || w == 0) {
            // Both neighbours lie in one source pixel, or b's share rounds to nothing: w stays 0,
            // which later selects a plain copy.
            t.b = t.a;
        } else if (w == 256) {
            // The fraction rounded up to a full b, so b is stored as a pure pixel and a stored
            // blend weight stays within 1 to 255.
            t.a = t.b = uint16_t(b);
        } else {
            t.b = uint16_t(b);
            t.w = uint16_t(w);
        }
    }
    return taps;
}

void sharp_scaler::configure(int src_w, int src_h, int dst_w, int dst_h) {
    if (src_w == src_w_ && src_h == src_h_ && dst_w == dst_w_ && dst_h == dst_h_) return;
    src_w_ = src_w;
    src_h_ = src_h;
    dst_w_ = dst_w;
    dst_h_ = dst_h;
    cols_ = sharp_axis(src_w, dst_w);
    rows_ = sharp_axis(src_h, dst_h);
    col_index_.resize(cols_.size());
    cols_pure_ = true;
    for (size_t x = 0; x < cols_.size(); ++x) {
        col_index_[x] = cols_[x].a;
        cols_pure_ = cols_pure_ && cols_[x].w == 0;
    }
    col_factor_ = src_w > 0 && dst_w % src_w == 0 ? dst_w / src_w : 0;
    for (auto& l : line_) l.assign(size_t(std::max(dst_w, 0)), 0);
    line_row_[0] = line_row_[1] = -1;
}

const uint32_t* sharp_scaler::expanded(const uint32_t* src, int row) {
    for (int s = 0; s < 2; ++s)
        if (line_row_[s] == row) return line_[s].data();
    // Rows are asked for in increasing order: the lower cached row is done with.
    const int s = line_row_[0] < line_row_[1] ? 0 : 1;
    // With rows 2 and 3 cached, a request for 4 replaces 2. The pointer to row 3 that scale still
    // holds for its blend stays valid.
    line_row_[s] = row;
    uint32_t* out = line_[s].data();
    const uint32_t* in = src + size_t(row) * size_t(src_w_);
    if (col_factor_ > 0) {  // a whole factor: each pixel repeated
        const int f = col_factor_;
        for (int i = 0; i < src_w_; ++i, out += f)
            for (int k = 0; k < f; ++k) out[k] = in[i];
        // out has moved past the row's end by now, so the start is fetched again.
        return line_[s].data();
    }
    // Pure columns can also occur without a whole factor: 3 pixels to 1 takes just the middle one.
    if (cols_pure_) {
        for (int x = 0; x < dst_w_; ++x) out[x] = in[col_index_[size_t(x)]];
        return out;
    }
    for (int x = 0; x < dst_w_; ++x) {
        const sharp_tap t = cols_[size_t(x)];
        out[x] = t.w ? blend_pixel(in[t.a], in[t.b], t.w) : in[t.a];
    }
    return out;
}

void sharp_scaler::scale(const uint32_t* src, uint32_t* dst, size_t dst_pitch) {
    if (dst_w_ < 1 || dst_h_ < 1 || src_w_ < 1 || src_h_ < 1) return;
    // Cached rows are known by number alone, so rows of the previous picture would otherwise pass
    // for this one's.
    line_row_[0] = line_row_[1] = -1;  // a new picture
    for (int y = 0; y < dst_h_; ++y) {
        const sharp_tap t = rows_[size_t(y)];
        uint32_t* out = dst + size_t(y) * dst_pitch;
        const uint32_t* a = expanded(src, t.a);
        if (!t.w) {
            std::memcpy(out, a, size_t(dst_w_) * sizeof(uint32_t));
            continue;
        }
        blend_row(a, expanded(src, t.b), t.w, out, dst_w_);
    }
}

}  // namespace vpc::detail
