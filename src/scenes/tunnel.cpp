#include "scenes/tunnel.h"

#include "display/display.h"
#include "engine3d/wrap.h"
#include "scenes/flares.h"
#include "scenes/grid.h"
#include "scenes/path.h"
#include "scenes/plasma.h"
#include "show/clock.h"
#include "show/seek_skip.h"
#include "show/state.h"

namespace tarni {

namespace {

// Squared 16.16 length of v (integer part >> 16), saturated to 32 bits: beyond
// 256 units the distance light is simply as dark as it gets instead of wrapping.
uint32_t squared_distance(const vec3& v) {
    auto sq = [](int32_t c) {
        int64_t w = c;
        return static_cast<uint64_t>(w * w);
    };
    const uint64_t d = (sq(v.x) + sq(v.y) + sq(v.z)) >> 16;
    return d > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
}

// The view towards the flares' centre; if the eye sits exactly on it, the
// previous frame's view is kept.
vec3 view_towards(const vec3& g, const vec3& p) {
    vec3 d;
    vec_sub(d, g, p);
    if (normalize_safe(d)) return d;
    d = camera_dir;
    if (!normalize_safe(d)) d = vec3{0, 0, 65536};
    return d;
}

// Casts the whole grid from eye p and fills, shades and decorates the back buffer
// (unseen: the camera and the flares' motion only; the grid is cast afresh every
// frame and the flares' glows land on it).
void cast_tunnel(const vec3& p, const vec3& g, const vec3& d, int light_shift, bool unseen) {
    vec3 u, r;
    make_camera_basis(d, u, r);
    camera_eye = p;
    camera_dir = d;
    camera_up = u;
    camera_right = r;
    if (!unseen) {
        setup_grid_rays(d, u, r, grid_rays);
        const int32_t c = wrap::sub(vec_dot_xz(p, p), 65536);
        tunnel_ray_state st;
        for (int i = 0; i < grid_points; ++i) {
            tunnel_hit(p, c, g, grid_rays[i], light_shift, st, ray_grid[i].u, ray_grid[i].v,
                       ray_grid[i].w);
        }
        map_grid_texture(ray_grid, back_buffer, scene_texture());
        shade_grid(ray_grid, back_buffer);
    }
    draw_flares(unseen);
}

}  // namespace

void tunnel_hit(const vec3& p, int32_t c, const vec3& g, const vec3& d, int light_shift,
                tunnel_ray_state& st, int32_t& u, int32_t& v, int32_t& w) {
    const int32_t a = vec_dot_xz(d, d);
    // A ray parallel to the axis never meets the wall and is not divided by: it reuses
    // the ray parameter, which then holds the previous grid point's light value.
    if (a != 0) {
        const int32_t b = vec_dot_xz(p, d);
        const int32_t disc = wrap::shl(fx_discriminant(a, c, b), 6);
        if (disc > 0)
            st.q = wrap::shl(static_cast<int32_t>(fx_sqrt(static_cast<uint32_t>(disc))), 5);
        st.s = fx_div(wrap::sub(st.q, b), a);
    }
    vec3 h, delta;
    vec_scale(d, st.s, h);
    vec_add(h, h, p);
    vec_sub(delta, h, g);
    const int32_t dist = static_cast<int32_t>(fx_sqrt(squared_distance(delta)));  // 8.8
    w = dist >> light_shift;
    st.s = w;  // the light value takes the ray parameter's place
    // The column is masked to the table row; the row index wraps by its mask.
    const int32_t i = (((h.x >> 1) + 32768) >> 8) & 255;
    const int32_t j = ((h.z >> 1) + 32768) & 0xFF00;
    u = static_cast<int32_t>(angle_table[j + i]) * 256;
    v = h.y >> 2;
}

void turn_view_up(vec3& d, int32_t t) {
    const int32_t e = wrap::sub(t, 23040);
    if (e > 1536) {
        d = vec3{0, 65536, 0};
    } else if (e > 0) {
        d.x = wrap::add(d.x, wrap::div(wrap::mul(wrap::neg(d.x), e), 1536));
        d.y = wrap::add(d.y, wrap::div(wrap::mul(wrap::sub(65536, d.y), e), 1536));
        d.z = wrap::add(d.z, wrap::div(wrap::mul(wrap::neg(d.z), e), 1536));
        // Looking straight down, the blend passes through zero halfway.
        if (!normalize_safe(d)) d = vec3{0, 65536, 0};
    }
}

vec3 flare_centre() {
    int64_t sx = 0, sy = 0, sz = 0;
    for (const flare& f : flares) {
        sx += f.rx;
        sy += f.ry;
        sz += f.rz;
    }
    return vec3{static_cast<int32_t>(sx / 3), static_cast<int32_t>(sy / 3),
                static_cast<int32_t>(sz / 3)};
}

void draw_flare_tunnel_frame() {
    const bool unseen = drawing_unseen();
    rotate_flares();
    if (scene_time.load() > 10240) {
        const int32_t fall = wrap::mul(scene_time_excess.load(), 256);
        for (flare& f : flares) f.ry = wrap::sub(f.ry, fall);
    }
    vec3 p;
    path_eval(&p, scene_time.load() >> 1, path_j25);
    const vec3 g = flare_centre();
    vec3 d = view_towards(g, p);
    turn_view_up(d, scene_time.load());
    cast_tunnel(p, g, d, 1, unseen);
    wait_vretrace();
    present_frame(back_buffer, unseen);
}

void draw_warped_tunnel_frame() {
    const bool unseen = drawing_unseen();
    rotate_flares();
    const int32_t t = scene_time.load();
    vec3 p, ahead, dp;
    path_eval(&p, t, path_kt);
    path_eval(&ahead, wrap::add(t, 4), path_kt);
    vec_sub(dp, ahead, p);
    if (!normalize_safe(dp)) dp = vec3{0, 0, 0};  // the eye stands still
    // Keeps the flares a little ahead of the eye along the tunnel.
    const int32_t lift = wrap::add(wrap::add(p.y, wrap::mul(2, dp.y)), scene_time_excess.load());
    for (flare& f : flares) f.ry = wrap::add(f.ry, lift);
    const vec3 g = flare_centre();
    const vec3 d = view_towards(g, p);
    // A wrapping add; the clock leaves this value alone during the warped tunnel.
    if (cue7_count.load() > 0) scene_time_excess.store(wrap::add(scene_time_excess.load(), 5120));
    cast_tunnel(p, g, d, 0, unseen);
    if (!unseen) remap_frame();
    wait_vretrace();
    present_frame(scratch_buffer, unseen);
}

}  // namespace tarni
