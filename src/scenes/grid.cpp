#include "scenes/grid.h"

#include <cstdlib>
#include <cstring>

#include "data/pictures.h"
#include "engine3d/lanes.h"
#include "engine3d/wrap.h"
#include "show/state.h"
#include "show/warm.h"

namespace tarni {

grid_point ray_grid[grid_points];
vec3 grid_rays[grid_points];
vec3 camera_eye;
vec3 camera_dir;
vec3 camera_up;
vec3 camera_right;

namespace {

// Largest squared length (16.16, integer part of x^2+y^2+z^2 >> 16) for which
// vec_length is exact: d * 64 must stay a valid 32-bit square-root argument.
constexpr uint64_t exact_length_limit = 67108863;

// The squared length of v in 16.16, exactly (the sum cannot overflow 64 bits).
uint64_t squared_length(const vec3& v) {
    auto sq = [](int32_t c) {
        int64_t w = c;
        return static_cast<uint64_t>(w * w);
    };
    return (sq(v.x) + sq(v.y) + sq(v.z)) >> 16;
}

bool is_zero(const vec3& v) {
    return v.x == 0 && v.y == 0 && v.z == 0;
}

// A unit vector perpendicular to the unit vector d, from the world axis least
// aligned with it (used where the up formula degenerates).
vec3 fallback_perpendicular(const vec3& d) {
    const int64_t ax = std::llabs(d.x), ay = std::llabs(d.y), az = std::llabs(d.z);
    vec3 axis{0, 0, 0};
    if (ax <= ay && ax <= az) {
        axis.x = 65536;
    } else if (ay <= az) {
        axis.y = 65536;
    } else {
        axis.z = 65536;
    }
    vec3 u;
    vec_cross(d, axis, u);
    if (!normalize_safe(u)) u = vec3{0, 65536, 0};
    return u;
}

}  // namespace

vec3 camera_up_raw(const vec3& d) {
    vec3 u;
    u.x = wrap::sub(fx_mul(d.z, d.z), fx_mul(d.y, wrap::sub(d.x, d.z)));
    u.y = wrap::sub(fx_mul(d.x, d.x), fx_mul(d.z, wrap::add(wrap::add(d.x, d.x), d.y)));
    u.z = wrap::sub(fx_mul(d.y, d.y), fx_mul(d.x, wrap::sub(d.z, d.y)));
    return u;
}

bool normalize_safe(vec3& v) {
    if (is_zero(v)) return false;
    const uint64_t d = squared_length(v);
    if (d >= 1 && d <= exact_length_limit) {
        vec_normalize(v);
        return true;
    }
    vec3 w = v;
    if (d == 0) {
        // Shorter than 1/256: every component is below 256, so scaling up to a
        // squared length of at least 1.0 cannot overflow.
        while (squared_length(w) < 65536) {
            w.x = wrap::shl(w.x, 1);
            w.y = wrap::shl(w.y, 1);
            w.z = wrap::shl(w.z, 1);
        }
    } else {
        while (squared_length(w) > exact_length_limit) {
            w.x >>= 1;
            w.y >>= 1;
            w.z >>= 1;
        }
    }
    vec_normalize(w);
    v = w;
    return true;
}

void finish_camera_basis(const vec3& d, vec3& u, vec3& r) {
    if (is_zero(d)) {
        u = vec3{0, 65536, 0};
        r = vec3{65536, 0, 0};
        return;
    }
    // Below 1/256 in length the formula's vector is rounding noise (and
    // vec_length would return 0): take another perpendicular instead.
    if (squared_length(u) == 0) {
        u = fallback_perpendicular(d);
    } else {
        normalize_safe(u);
    }
    vec_cross(d, u, r);
    if (squared_length(r) == 0) {
        u = fallback_perpendicular(d);
        vec_cross(d, u, r);
    }
    normalize_safe(r);
}

void make_camera_basis(const vec3& d, vec3& u, vec3& r) {
    u = camera_up_raw(d);
    finish_camera_basis(d, u, r);
}

void setup_grid_rays(const vec3& d, const vec3& u, const vec3& r, vec3* rays) {
    vec3 left, step_right, step_down, row_start, ray;
    vec_scale(r, -55188, left);
    vec_scale(r, 2752, step_right);
    vec_scale(u, -2752, step_down);
    vec_scale(u, 34492, row_start);
    vec_add(row_start, row_start, d);
    for (int row = 0; row < grid_rows; ++row) {
        vec_add(ray, row_start, left);
        vec_add(row_start, row_start, step_down);
        for (int col = 0; col < grid_columns; ++col) {
            vec_add(ray, ray, step_right);
            rays[row * grid_columns + col] = ray;
        }
    }
}

namespace {

// Arithmetic right shift by 3 of a wrapped 32-bit difference.
inline int32_t step32(int32_t to, int32_t from) {
    return wrap::sub(to, from) >> 3;
}
// The same for the 16-bit u: the difference is taken as signed 16-bit, so the
// interpolation goes the short way round.
inline int32_t step16(int32_t to, int32_t from) {
    return static_cast<int16_t>(
               static_cast<uint16_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from))) >>
           3;
}
inline uint32_t add16(uint32_t u, int32_t du) {
    return (u + static_cast<uint32_t>(du)) & 0xFFFF;
}

// Eight pixels darkened by w >> 5 (w's low 16 bits), w stepping by dw from w0 with
// 32-bit wrapping, the result clamped to 0..127. Only w's low 16 bits count, and
// pixel i's are those of w0 + i * dw (the closed form of the running sum), so the
// eight pixels are done side by side in 16-bit lanes.
inline void shade_span(uint8_t* out, uint32_t w0, uint32_t dw) {
    const words8 step = {0, 1, 2, 3, 4, 5, 6, 7};
    const words8 w = step * static_cast<uint16_t>(dw) + static_cast<uint16_t>(w0);
    bytes8 px;
    std::memcpy(&px, out, 8);
    swords8 q = __builtin_convertvector(px, swords8) - __builtin_convertvector(w >> 5, swords8);
    q = q < 0 ? 0 : q;
    q = q > 127 ? 127 : q;
    px = __builtin_convertvector(q, bytes8);
    std::memcpy(out, &px, 8);
}

// Eight texels along a span from (u0, v0) in steps of (du, dv), u wrapping at 2^16
// and v at 2^32. The texel address takes bits 8..15 of each, which depend only on
// their low 16 bits, and pixel i's are those of u0 + i * du and v0 + i * dv: the
// eight addresses are computed side by side in 16-bit lanes.
inline void texture_span(uint8_t* out, const uint8_t* texture, uint32_t u0, uint32_t v0,
                         uint32_t du, uint32_t dv) {
    const words8 step = {0, 1, 2, 3, 4, 5, 6, 7};
    const words8 u = step * static_cast<uint16_t>(du) + static_cast<uint16_t>(u0);
    const words8 v = step * static_cast<uint16_t>(dv) + static_cast<uint16_t>(v0);
    const words8 texel = (v & 0xFF00) | (u >> 8);
    for (int i = 0; i < 8; ++i) out[i] = texture[texel[i]];
}

}  // namespace

void map_grid_texture(const grid_point* grid, uint8_t* frame, const uint8_t* texture) {
    warm_table(texture, 65536);  // read at random by every pixel
    for (int br = 0; br < grid_rows - 1; ++br) {
        for (int bc = 0; bc < grid_columns - 1; ++bc) {
            const grid_point& tl = grid[br * grid_columns + bc];
            const grid_point& tr = grid[br * grid_columns + bc + 1];
            const grid_point& bl = grid[(br + 1) * grid_columns + bc];
            const grid_point& brc = grid[(br + 1) * grid_columns + bc + 1];
            uint32_t ul = static_cast<uint32_t>(tl.u) & 0xFFFF;
            uint32_t ur = static_cast<uint32_t>(tr.u) & 0xFFFF;
            const int32_t dul = step16(bl.u, tl.u), dur = step16(brc.u, tr.u);
            int32_t vl = tl.v, vr = tr.v;
            const int32_t dvl = step32(bl.v, tl.v), dvr = step32(brc.v, tr.v);
            uint8_t* out = frame + (br * 8) * frame_width + bc * 8;
            for (int k = 0; k < 8; ++k) {
                const int32_t du = step16(static_cast<int32_t>(ur), static_cast<int32_t>(ul));
                const int32_t dv = step32(vr, vl);
                texture_span(out, texture, ul, static_cast<uint32_t>(vl), static_cast<uint32_t>(du),
                             static_cast<uint32_t>(dv));
                out += frame_width;
                ul = add16(ul, dul);
                vl = wrap::add(vl, dvl);
                ur = add16(ur, dur);
                vr = wrap::add(vr, dvr);
            }
        }
    }
}

void shade_grid(const grid_point* grid, uint8_t* frame) {
    for (int br = 0; br < grid_rows - 1; ++br) {
        for (int bc = 0; bc < grid_columns - 1; ++bc) {
            const grid_point& tl = grid[br * grid_columns + bc];
            const grid_point& tr = grid[br * grid_columns + bc + 1];
            const grid_point& bl = grid[(br + 1) * grid_columns + bc];
            const grid_point& brc = grid[(br + 1) * grid_columns + bc + 1];
            int32_t wl = tl.w, wr = tr.w;
            const int32_t dwl = step32(bl.w, tl.w), dwr = step32(brc.w, tr.w);
            uint8_t* out = frame + (br * 8) * frame_width + bc * 8;
            for (int k = 0; k < 8; ++k) {
                shade_span(out, static_cast<uint32_t>(wl), static_cast<uint32_t>(step32(wr, wl)));
                out += frame_width;
                wl = wrap::add(wl, dwl);
                wr = wrap::add(wr, dwr);
            }
        }
    }
}

const uint8_t* scene_texture() {
    static const uint8_t blank[65536] = {};
    const large_picture& pic = large_pictures[6];
    if (pic.pixels == nullptr || static_cast<int64_t>(pic.width) * pic.height < 65536) return blank;
    return pic.pixels;
}

}  // namespace tarni
