#include "scenes/path.h"

#include <cmath>
#include <cstring>

namespace tarni {

camera_path path_j25;
camera_path path_fro;
camera_path path_k0;
camera_path path_k1;
camera_path path_kt;
int32_t last_path_count = 0;

namespace {

// k * w rounded once to single precision, as the product of an integer loaded
// exactly and a single-precision weight: the 24-bit significand of w times k is
// exact in 64 bits, and the conversion to float is the one rounding.
float exact_product(int32_t k, float w) {
    if (w == 0.0f || k == 0) return 0.0f * w;
    int exponent = 0;
    const float m = std::frexp(w, &exponent);  // w = m * 2^exponent, 0.5 <= |m| < 1
    const int64_t significand = static_cast<int64_t>(std::ldexp(m, 24));  // exact, 24 bits
    const float p = static_cast<float>(static_cast<int64_t>(k) * significand);
    return std::ldexp(p, exponent - 24);
}

// Truncates toward zero; values beyond 32 bits saturate.
int32_t truncate_to_int(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v < -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Weights of the uniform Catmull-Rom segment at fraction s. The powers of s = f/256
// are exact in single precision and every weight's exact value fits a double, so
// one rounding to float matches a computation in extended precision.
void weights(float s, float w[4]) {
    const float s2 = s * s;
    const float s3 = s2 * s;
    const double d = s, d2 = s2, d3 = s3;
    w[0] = static_cast<float>((2.0 * d2 - d3 - d) * 0.5);
    w[1] = static_cast<float>((3.0 * d3 - 5.0 * d2 + 2.0) * 0.5);
    w[2] = static_cast<float>((-3.0 * d3 + 4.0 * d2 + d) * 0.5);
    w[3] = static_cast<float>((d3 - d2) * 0.5);
}

int32_t blend(int32_t k0, int32_t k1, int32_t k2, int32_t k3, const float w[4]) {
    float acc = exact_product(k0, w[0]);
    acc = acc + exact_product(k1, w[1]);
    acc = acc + exact_product(k2, w[2]);
    acc = acc + exact_product(k3, w[3]);
    return truncate_to_int(acc);
}

}  // namespace

void path_eval(vec3* out, int32_t t, const vec3* keys, int32_t count) {
    if (count < path_min_keys) {
        // Too short to interpolate: hold key 1 (or the only key, or the origin).
        *out = count <= 0 ? vec3{0, 0, 0} : keys[count >= 2 ? 1 : 0];
        return;
    }
    int32_t i = t >> 8;
    float s = static_cast<float>(t & 255) * 0.00390625f;
    const int32_t last = count - 4;  // last segment whose four keys exist
    if (i < 0) {
        i = 0;
        s = 0.0f;
    } else if (i > last) {
        // Hold the end of the last segment: weights (0, 0, 1, 0) give key count - 2.
        i = last;
        s = 1.0f;
    }
    float w[4];
    weights(s, w);
    const vec3* k = keys + i;
    out->x = blend(k[0].x, k[1].x, k[2].x, k[3].x, w);
    out->y = blend(k[0].y, k[1].y, k[2].y, k[3].y, w);
    out->z = blend(k[0].z, k[1].z, k[2].z, k[3].z, w);
}

void path_eval(vec3* out, int32_t t, const path_keys& keys) {
    int32_t n = keys.count;
    if (n > path_key_capacity) n = path_key_capacity;
    path_eval(out, t, keys.key, n);
}

}  // namespace tarni
