// 16.16 fixed-point scalars and 3-vectors of the ray-cast scenes and the loaders.
// Every product is formed in 64 bits; a "bits 16..47" result is the 64-bit value
// shifted right arithmetically by 16 and wrapped to 32 bits.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

namespace tarni {

// Three 16.16 numbers (or three plain integers), 12 bytes, no other fields.
struct vec3 {
    int32_t x, y, z;
};

// Bits 16..47 of a * b (rounds toward minus infinity, wraps silently).
int32_t fx_mul(int32_t a, int32_t b);
// (a << 16) / b in 64 bits, truncated toward zero. A zero divisor or a quotient
// outside 32 bits saturates: INT32_MAX for a positive result, INT32_MIN for a
// negative one, 0 for 0 / 0.
int32_t fx_div(int32_t a, int32_t b);
// Bits 16..47 of c*c - a*b, products and difference in 64 bits.
int32_t fx_discriminant(int32_t a, int32_t b, int32_t c);
// floor(sqrt(x)): the result of Newton's iteration from above on x * 2^32, taken
// as the exact integer root; a 16.16 argument gives its root in 8.8. The arguments
// the iteration cannot finish (0, the two largest, and the two that cycle) also give
// floor(sqrt(x)).
uint32_t fx_sqrt(uint32_t x);

void vec_add(vec3& out, const vec3& a, const vec3& b);  // wrapping
void vec_sub(vec3& out, const vec3& a, const vec3& b);  // wrapping
// out.i = trunc(i * 65536.0f); values outside 32 bits saturate.
void vec_from_floats(vec3& out, float x, float y, float z);
// Bits 16..47 of the 64-bit sum of the three products.
int32_t vec_dot(const vec3& a, const vec3& b);
// Bits 16..47 of a.x*b.x + a.z*b.z.
int32_t vec_dot_xz(const vec3& a, const vec3& b);
// out = a x b, all components computed before any store (out may alias a or b).
void vec_cross(const vec3& a, const vec3& b, vec3& out);
void vec_scale(const vec3& v, int32_t s, vec3& out);    // out.i = fx_mul(v.i, s)
void vec_mul(const vec3& a, const vec3& b, vec3& out);  // out.i = fx_mul(a.i, b.i)
void vec_div(const vec3& v, int32_t s, vec3& out);      // out.i = fx_div(v.i, s); out may be v
// fx_sqrt((vec_dot(v, v) << 6) in 32 bits) << 5: exact below length 32.0.
int32_t vec_length(const vec3& v);
// v divided in place by vec_length(v) (a zero length saturates, see fx_div).
void vec_normalize(vec3& v);

// The operations are defined here so the ray loops that call them per pixel inline
// them.
namespace fixed_detail {

constexpr int32_t i32_max = std::numeric_limits<int32_t>::max();
constexpr int32_t i32_min = std::numeric_limits<int32_t>::min();

// Bits 16..47 of a 64-bit value held as its two's-complement bit pattern.
inline int32_t bits_16_47(uint64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(v) >> 16));
}
inline uint64_t product(int32_t a, int32_t b) {
    return static_cast<uint64_t>(static_cast<int64_t>(a) * static_cast<int64_t>(b));
}
inline int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace fixed_detail

inline int32_t fx_mul(int32_t a, int32_t b) {
    return fixed_detail::bits_16_47(fixed_detail::product(a, b));
}

inline int32_t fx_div(int32_t a, int32_t b) {
    if (b == 0) return a > 0 ? fixed_detail::i32_max : (a < 0 ? fixed_detail::i32_min : 0);
    const int64_t q = static_cast<int64_t>(a) * 65536 / b;
    if (q > fixed_detail::i32_max) return fixed_detail::i32_max;
    if (q < fixed_detail::i32_min) return fixed_detail::i32_min;
    return static_cast<int32_t>(q);
}

inline int32_t fx_discriminant(int32_t a, int32_t b, int32_t c) {
    return fixed_detail::bits_16_47(fixed_detail::product(c, c) - fixed_detail::product(a, b));
}

inline uint32_t fx_sqrt(uint32_t x) {
    // Newton's iteration from above on N = x * 2^32 gives floor(sqrt(x)), and so does
    // this exact root, at a fraction of the cost (one square root instead of up to
    // twenty 64-bit divisions). Why they agree: while g > r = floor(sqrt(N)), the next
    // guess floor((g + floor(N / g)) / 2) is at least r (arithmetic and geometric mean)
    // and below g, so the sequence falls strictly to r. At g = r, floor(N / r) is r,
    // r + 1 or r + 2, the last only when N + 1 = (r + 1)^2, i.e. for x = 1,073,741,823
    // and 1,073,741,825, the two that cycle; otherwise the next guess is r again and
    // the iteration stops with r. And floor(floor(65536 * sqrt(x)) / 65536) is
    // floor(sqrt(x)). The arguments it cannot finish (0, the two largest, the two
    // that cycle) were already defined as floor(sqrt(x)).
    // The double root of a 32-bit integer is correctly rounded and at least 1/2^17
    // away from the next integer above it, so truncating it is exact; the
    // corrections only guard against a library that rounds otherwise.
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(x)));
    if (r * r > x) --r;
    if ((r + 1) * (r + 1) <= x) ++r;
    return static_cast<uint32_t>(r);
}

inline void vec_add(vec3& out, const vec3& a, const vec3& b) {
    out.x = fixed_detail::wrap_add(a.x, b.x);
    out.y = fixed_detail::wrap_add(a.y, b.y);
    out.z = fixed_detail::wrap_add(a.z, b.z);
}

inline void vec_sub(vec3& out, const vec3& a, const vec3& b) {
    out.x = fixed_detail::wrap_sub(a.x, b.x);
    out.y = fixed_detail::wrap_sub(a.y, b.y);
    out.z = fixed_detail::wrap_sub(a.z, b.z);
}

inline int32_t vec_dot(const vec3& a, const vec3& b) {
    // Summed modulo 2^64: bits 16..47 of the true sum survive any carry out of 64 bits.
    return fixed_detail::bits_16_47(fixed_detail::product(a.x, b.x) +
                                    fixed_detail::product(a.y, b.y) +
                                    fixed_detail::product(a.z, b.z));
}

inline int32_t vec_dot_xz(const vec3& a, const vec3& b) {
    return fixed_detail::bits_16_47(fixed_detail::product(a.x, b.x) +
                                    fixed_detail::product(a.z, b.z));
}

inline void vec_cross(const vec3& a, const vec3& b, vec3& out) {
    const int32_t x =
        fixed_detail::bits_16_47(fixed_detail::product(a.y, b.z) - fixed_detail::product(a.z, b.y));
    const int32_t y =
        fixed_detail::bits_16_47(fixed_detail::product(a.z, b.x) - fixed_detail::product(a.x, b.z));
    const int32_t z =
        fixed_detail::bits_16_47(fixed_detail::product(a.x, b.y) - fixed_detail::product(a.y, b.x));
    out.x = x;
    out.y = y;
    out.z = z;
}

inline void vec_scale(const vec3& v, int32_t s, vec3& out) {
    out.x = fx_mul(v.x, s);
    out.y = fx_mul(v.y, s);
    out.z = fx_mul(v.z, s);
}

inline void vec_mul(const vec3& a, const vec3& b, vec3& out) {
    out.x = fx_mul(a.x, b.x);
    out.y = fx_mul(a.y, b.y);
    out.z = fx_mul(a.z, b.z);
}

inline void vec_div(const vec3& v, int32_t s, vec3& out) {
    out.x = fx_div(v.x, s);
    out.y = fx_div(v.y, s);
    out.z = fx_div(v.z, s);
}

inline int32_t vec_length(const vec3& v) {
    const uint32_t d64 = static_cast<uint32_t>(vec_dot(v, v)) << 6;
    return static_cast<int32_t>(fx_sqrt(d64) << 5);
}

inline void vec_normalize(vec3& v) {
    vec_div(v, vec_length(v), v);
}

}  // namespace tarni
