#include "scenes/ellipsoid.h"

#include "display/display.h"
#include "engine3d/wrap.h"
#include "scenes/grid.h"
#include "scenes/path.h"
#include "show/clock.h"
#include "show/seek_skip.h"
#include "show/state.h"

namespace tarni {

namespace {

constexpr int32_t right_hand_side = 1048576;  // 16.0: 16x^2 + 16y^2 + z^2 = 16

// The surface's scale vector (16.0, 16.0, 1.0).
const vec3& surface_scale() {
    static const vec3 s = [] {
        vec3 v;
        vec_from_floats(v, 16.0f, 16.0f, 1.0f);
        return v;
    }();
    return s;
}

}  // namespace

void ellipsoid_hit(const vec3& p, int32_t c, const vec3& d, int32_t t, int32_t& u, int32_t& v) {
    vec3 md;
    vec_mul(d, surface_scale(), md);
    const int32_t a = vec_dot(md, d);
    const int32_t b = vec_dot(md, p);
    const int32_t disc = fx_discriminant(a, c, b);  // (b*b - a*c) >> 16
    if (disc < 0) {
        u = v = 32768;
        return;
    }
    // The far root of a s^2 + 2 b s + c = 0: the wall in front of an eye inside.
    const int32_t root = wrap::shl(static_cast<int32_t>(fx_sqrt(static_cast<uint32_t>(disc))), 8);
    const int32_t s = a != 0 ? fx_div(wrap::sub(root, b), a) : disc;
    vec3 h;
    vec_scale(d, s, h);
    vec_add(h, h, p);
    const int32_t drift = wrap::mul(32, t);
    u = wrap::add(wrap::add(h.x, 32768), drift);
    v = wrap::add(wrap::add(h.y, 32768), drift);
}

void draw_ellipsoid_frame() {
    const int32_t t = stage26_ramp.load();
    vec3 p, q, d, u, r;
    path_eval(&p, t, path_k0);
    path_eval(&q, t, path_k1);
    vec_sub(d, q, p);
    // The up vector comes from the unnormalised view direction.
    u = camera_up_raw(d);
    if (!normalize_safe(d)) d = vec3{0, 0, 65536};  // eye on its look-at point
    finish_camera_basis(d, u, r);
    camera_eye = p;
    camera_dir = d;
    camera_up = u;
    camera_right = r;
    // Unseen, the grid is not cast: every frame casts it afresh (seek_skip.h).
    if (drawing_unseen()) {
        wait_vretrace();
        present_frame(back_buffer, true);
        return;
    }
    setup_grid_rays(d, u, r, grid_rays);

    vec3 m;
    vec_mul(p, surface_scale(), m);
    const int32_t c = wrap::sub(vec_dot(m, p), right_hand_side);
    for (int i = 0; i < grid_points; ++i) {
        ellipsoid_hit(p, c, grid_rays[i], t, ray_grid[i].u, ray_grid[i].v);
    }
    map_grid_texture(ray_grid, back_buffer, scene_texture());
    wait_vretrace();
    present_frame(back_buffer);
}

}  // namespace tarni
