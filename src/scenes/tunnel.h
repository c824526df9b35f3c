// The two flare tunnel scenes: the camera inside the cylinder x^2 + z^2 = 1,
// the wall textured by large picture 6 and darkened with distance from the
// flares' centre, with the flares and their trail on top.
#pragma once
#include <cstdint>

#include "engine3d/fixed.h"

namespace tarni {

// Ray-cylinder state carried from one grid point to the next within a frame.
struct tunnel_ray_state {
    int32_t q = 0;  // last 16.16 root of the discriminant
    int32_t s = 0;  // last ray parameter
};

// Casts ray d from eye p (c = p.x^2 + p.z^2 - 1.0) to the far wall and writes the
// grid point's (u, v, w): u from the angle table, v = H.y >> 2, w = distance of the
// hit from g in 8.8, shifted right by light_shift.
void tunnel_hit(const vec3& p, int32_t c, const vec3& g, const vec3& d, int light_shift,
                tunnel_ray_state& st, int32_t& u, int32_t& v, int32_t& w);

// The flares' centre: the component-wise mean of their rotated positions.
vec3 flare_centre();

// The flare tunnel's late turn: at time t past 23,040 the view d is blended towards
// +y over 1,536 units and renormalised; after that it is exactly (0, 1.0, 0).
void turn_view_up(vec3& d, int32_t t);

// Stages 19-21: eye on path_j25 at scene_time / 2, the view turning upward late.
void draw_flare_tunnel_frame();
// Stage 29: eye on path_kt at scene_time, output through the offset map.
void draw_warped_tunnel_frame();

}  // namespace tarni
