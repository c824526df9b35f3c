#include "engine3d/fixed.h"

#include <cmath>
#include <limits>

namespace tarni {

namespace {

constexpr int32_t i32_max = std::numeric_limits<int32_t>::max();
constexpr int32_t i32_min = std::numeric_limits<int32_t>::min();

// Bits 16..47 of a 64-bit value held as its two's-complement bit pattern.
int32_t bits_16_47(uint64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(v) >> 16));
}

uint64_t product(int32_t a, int32_t b) {
    return static_cast<uint64_t>(static_cast<int64_t>(a) * static_cast<int64_t>(b));
}

int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// float * 65536 truncated toward zero, saturated to 32 bits (NaN gives 0).
int32_t float_to_fixed(float f) {
    const float v = f * 65536.0f;
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return i32_max;
    if (v < -2147483648.0f) return i32_min;
    return static_cast<int32_t>(v);
}

}  // namespace

int32_t fx_mul(int32_t a, int32_t b) {
    return bits_16_47(product(a, b));
}

int32_t fx_div(int32_t a, int32_t b) {
    if (b == 0) return a > 0 ? i32_max : (a < 0 ? i32_min : 0);
    const int64_t q = static_cast<int64_t>(a) * 65536 / b;
    if (q > i32_max) return i32_max;
    if (q < i32_min) return i32_min;
    return static_cast<int32_t>(q);
}

int32_t fx_discriminant(int32_t a, int32_t b, int32_t c) {
    return bits_16_47(product(c, c) - product(a, b));
}

uint32_t fx_sqrt(uint32_t x) {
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

void vec_add(vec3& out, const vec3& a, const vec3& b) {
    out.x = wrap_add(a.x, b.x);
    out.y = wrap_add(a.y, b.y);
    out.z = wrap_add(a.z, b.z);
}

void vec_sub(vec3& out, const vec3& a, const vec3& b) {
    out.x = wrap_sub(a.x, b.x);
    out.y = wrap_sub(a.y, b.y);
    out.z = wrap_sub(a.z, b.z);
}

void vec_from_floats(vec3& out, float x, float y, float z) {
    out.x = float_to_fixed(x);
    out.y = float_to_fixed(y);
    out.z = float_to_fixed(z);
}

int32_t vec_dot(const vec3& a, const vec3& b) {
    // Summed modulo 2^64: bits 16..47 of the true sum survive any carry out of 64 bits.
    return bits_16_47(product(a.x, b.x) + product(a.y, b.y) + product(a.z, b.z));
}

int32_t vec_dot_xz(const vec3& a, const vec3& b) {
    return bits_16_47(product(a.x, b.x) + product(a.z, b.z));
}

void vec_cross(const vec3& a, const vec3& b, vec3& out) {
    const int32_t x = bits_16_47(product(a.y, b.z) - product(a.z, b.y));
    const int32_t y = bits_16_47(product(a.z, b.x) - product(a.x, b.z));
    const int32_t z = bits_16_47(product(a.x, b.y) - product(a.y, b.x));
    out.x = x;
    out.y = y;
    out.z = z;
}

void vec_scale(const vec3& v, int32_t s, vec3& out) {
    out.x = fx_mul(v.x, s);
    out.y = fx_mul(v.y, s);
    out.z = fx_mul(v.z, s);
}

void vec_mul(const vec3& a, const vec3& b, vec3& out) {
    out.x = fx_mul(a.x, b.x);
    out.y = fx_mul(a.y, b.y);
    out.z = fx_mul(a.z, b.z);
}

void vec_div(const vec3& v, int32_t s, vec3& out) {
    out.x = fx_div(v.x, s);
    out.y = fx_div(v.y, s);
    out.z = fx_div(v.z, s);
}

int32_t vec_length(const vec3& v) {
    const uint32_t d64 = static_cast<uint32_t>(vec_dot(v, v)) << 6;
    return static_cast<int32_t>(fx_sqrt(d64) << 5);
}

void vec_normalize(vec3& v) {
    vec_div(v, vec_length(v), v);
}

}  // namespace tarni
