/*
 * Turns three floats into a 16.16 vector, clamping each component on its own so that one
 * out-of-range input leaves the other two intact.
 */
#include "engine3d/fixed.h"

#include <limits>

namespace tarni {

namespace {

constexpr int32_t i32_max = std::numeric_limits<int32_t>::max();
constexpr int32_t i32_min = std::numeric_limits<int32_t>::min();

// float * 65536 truncated toward zero, saturated to 32 bits (NaN gives 0).
int32_t float_to_fixed(float f) {
    const float v = f * 65536.0f;
    if (!(v == v)) return 0;
    // 2^31 is the first float above i32_max; casting it or anything larger would be undefined.
    if (v >= 2147483648.0f) return i32_max;
    if (v < -2147483648.0f) return i32_min;
    return static_cast<int32_t>(v);
}

}  // namespace

void vec_from_floats(vec3& out, float x, float y, float z) {
    out.x = float_to_fixed(x);
    out.y = float_to_fixed(y);
    out.z = float_to_fixed(z);
}

}  // namespace tarni
