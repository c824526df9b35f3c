// The ellipsoid room: the camera flies inside 16x^2 + 16y^2 + z^2 = 16 along
// path_k0, looking at path_k1, the wall textured by large picture 6.
#pragma once
#include <cstdint>

#include "engine3d/fixed.h"

namespace tarni {

// Texture coordinates of the far wall point hit by a ray d from an eye p inside
// the ellipsoid (c = p.S.p - 16.0, precomputed), at scene time t. A ray that
// misses gives u = v = 0x8000.
void ellipsoid_hit(const vec3& p, int32_t c, const vec3& d, int32_t t, int32_t& u, int32_t& v);

// One frame at scene time stage26_ramp, presented from the back buffer.
void draw_ellipsoid_frame();

}  // namespace tarni
