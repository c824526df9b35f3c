// 16.16 fixed-point scalars and 3-vectors of the ray-cast scenes and the loaders.
// Every product is formed in 64 bits; a "bits 16..47" result is the 64-bit value
// shifted right arithmetically by 16 and wrapped to 32 bits.
#pragma once
#include <cstdint>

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

}  // namespace tarni
