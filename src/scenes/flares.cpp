/*
 * Draws glowing flares that leave fading trails, added onto back_buffer. The glow images have to
 * be built before the flares are set up, since setup copies their pixel pointers. For each frame
 * rotate_flares turns the base positions into 3D points; draw_flares stores these in the trail
 * ring, projects them through the shared camera and blends in scaled glows, then ages and draws
 * the trail. It also overwrites rx and ry with screen coordinates and advances the angles, so
 * rotate_flares must run again before the next draw.
 */
#include "scenes/flares.h"

#include <cstdlib>

#include "data/tables.h"
#include "engine3d/fixed.h"
#include "engine3d/wrap.h"
#include "scenes/grid.h"
#include "show/state.h"
#include "vpc/vpc.h"

namespace tarni {

blob_sprite blob_sprites[blob_sprite_count];
flare flares[flare_count];
trail_point flare_trail[trail_capacity];
int32_t trail_pos = 0;

namespace {

constexpr int32_t flare_glow_half = 32;  // blob 0 is the 64x64 glow scale_sprite reads
constexpr int32_t trail_glow_half = 4;

}  // namespace

// Builds a radial falloff, brightest at pixel (b, b); a larger c gives a smaller, dimmer spot.
// With b = 4 the centre is 192 - c: 182 for c = 10 and 82 for c = 110, where the nearest
// neighbours (192 / 2 - 110) already clamp to 0.
void make_flare_blob(int index, int32_t b, int32_t c) {
    // Half-sizes beyond 128 would not fit any frame; they are never asked for.
    if (index < 0 || index >= blob_sprite_count || b <= 0 || b > 128) return;
    const int32_t side = 2 * b;
    auto* pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(side) * side, 1));
    if (pixels == nullptr) vpc::fatal("out of memory building glow sprite %d", index);
    for (int32_t i = 0; i < side; ++i) {
        for (int32_t j = 0; j < side; ++j) {
            const int32_t value = 12 * b * b / ((j - b) * (j - b) + (i - b) * (i - b) + 1) - c;
            pixels[i * side + j] =
                static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
        }
    }
    // The slot owns its pixels, so a rebuild releases the old image; flares only copy the pointer
    // and must be set up again afterwards.
    std::free(blob_sprites[index].pixels);
    blob_sprites[index] = blob_sprite{b, pixels};
}

void make_all_flare_blobs() {
    make_flare_blob(0, flare_glow_half, 10);
    for (int k = 0; k < 50; ++k) make_flare_blob(k + 1, trail_glow_half, 10 + (100 * k) / 49);
}

void free_flare_blobs() {
    for (blob_sprite& blob : blob_sprites) {
        std::free(blob.pixels);
        blob = blob_sprite{0, nullptr};
    }
    for (flare& f : flares) f.sprite = nullptr;
}

void setup_flare(int index, int blob, int32_t x, int32_t y, int32_t z, uint8_t angle_a,
                 uint8_t angle_b, uint8_t angle_c, uint8_t speed_a, uint8_t speed_b,
                 uint8_t speed_c) {
    if (index < 0 || index >= flare_count || blob < 0 || blob >= blob_sprite_count) return;
    flare& f = flares[index];
    f.sprite = blob_sprites[blob].pixels;
    f.size = blob_sprites[blob].half_size;
    f.rx = f.ry = f.rz = 0;
    f.bx = x;
    f.by = y;
    f.bz = z;
    f.angle_a = angle_a;
    f.angle_b = angle_b;
    f.angle_c = angle_c;
    f.speed_a = speed_a;
    f.speed_b = speed_b;
    f.speed_c = speed_c;
}

void setup_all_flares() {
    setup_flare(0, 0, 87 * 256, -81 * 256, 0, 0, 0, 0, 3, 3, 2);
    setup_flare(1, 0, -66 * 256, -30 * 256, 0, 0, 0, 0, 3, 3, 3);
    setup_flare(2, 0, -9 * 256, -51 * 256, 0, 0, 0, 0, 3, 3, 2);
}

void clear_flare_trail() {
    for (trail_point& p : flare_trail) p.life = 0;
}

// Starts from the unchanged base position each time, so rounding does not build up: angle_a turns
// x and y, then angle_b x and z, then angle_c y and z.
void rotate_flares() {
    // a*b - c*d and a*b + c*d in wrapping 32-bit arithmetic, shifted by the tables' 7 bits.
    auto rot_minus = [](int32_t a, int32_t b, int32_t c, int32_t d) {
        return wrap::sub(wrap::mul(a, b), wrap::mul(c, d)) >> 7;
    };
    auto rot_plus = [](int32_t a, int32_t b, int32_t c, int32_t d) {
        return wrap::add(wrap::mul(a, b), wrap::mul(c, d)) >> 7;
    };
    for (flare& f : flares) {
        const int32_t ca = cos_table_256[f.angle_a], sa = sin_table_256[f.angle_a];
        const int32_t cb = cos_table_256[f.angle_b], sb = sin_table_256[f.angle_b];
        const int32_t cc = cos_table_256[f.angle_c], sc = sin_table_256[f.angle_c];
        const int32_t x1 = rot_minus(ca, f.bx, sa, f.by);
        const int32_t y1 = rot_plus(sa, f.bx, ca, f.by);
        const int32_t x2 = rot_minus(cb, x1, sb, f.bz);
        const int32_t z1 = rot_plus(sb, x1, cb, f.bz);
        const int32_t y2 = rot_minus(cc, y1, sc, z1);
        const int32_t z2 = rot_plus(sc, y1, cc, z1);
        f.rx = x2;
        f.ry = y2;
        f.rz = z2;
    }
}

// z is an inverse depth, growing as the point nears. sx and sy are offsets from the screen centre,
// sy pointing up, and are set only when the result is true.
bool project_flare_point(const vec3& pos, int32_t& z, int32_t& sx, int32_t& sy) {
    vec3 v;
    vec_sub(v, pos, camera_eye);
    const int32_t depth = vec_dot(v, camera_dir);
    if (depth >= -256 && depth <= 256) return false;
    z = fx_div(vec_dot(camera_dir, camera_dir), depth);
    if (z <= 0 || z >= 262144) return false;
    // A sideways ratio of 1.0 gives 65536 / 19 = 3449, then 3449 * 16 >> 8 = 215 pixels; upwards
    // the same ratio gives 161.
    sx = ((fx_div(vec_dot(v, camera_right), depth) / 19) * 16) >> 8;
    sy = ((fx_div(vec_dot(v, camera_up), depth) / 19) * 12) >> 8;
    return true;
}

int32_t flare_size(int32_t z) {
    const int32_t size = z >> 11;
    return size > 100 ? 100 : (size < 8 ? 8 : size);
}

void draw_flares(bool unseen) {
    const blob_sprite& glow = blob_sprites[0];
    const bool have_glow = glow.pixels != nullptr && glow.half_size == flare_glow_half;
    for (flare& f : flares) {
        if (trail_pos < 0 || trail_pos >= trail_ring) trail_pos = 0;
        flare_trail[trail_pos] = trail_point{f.rx, f.ry, f.rz, trail_life};
        if (++trail_pos >= trail_ring) trail_pos = 0;

        int32_t z, sx, sy;
        // A flare that cannot be projected also skips the angle steps below, so it stands still
        // until it can be; its trail point is already stored.
        if (!project_flare_point(vec3{f.rx, f.ry, f.rz}, z, sx, sy)) continue;
        const int32_t size = flare_size(z);
        f.rx = sx;
        f.ry = sy;
        if (have_glow && unseen) {
            f.sprite = scratch_buffer;
            f.size = size;
        } else if (have_glow) {
            // The flares share one buffer, so each is blended in before the next overwrites it.
            scale_sprite(2 * size, 2 * size, glow.pixels, scratch_buffer);
            f.sprite = scratch_buffer;
            f.size = size;
            blit_clipped(sx, -sy, size, frame_width, frame_height, scratch_buffer);
        }
        f.angle_a = static_cast<uint8_t>(f.angle_a + f.speed_a);
        f.angle_b = static_cast<uint8_t>(f.angle_b + f.speed_b);
        f.angle_c = static_cast<uint8_t>(f.angle_c + f.speed_c);
    }

    for (int k = 0; k < trail_ring; ++k) {
        trail_point& p = flare_trail[k];
        if (p.life <= 0) continue;
        p.life -= 1;
        if (unseen) continue;
        int32_t z, sx, sy;
        if (!project_flare_point(vec3{p.x, p.y, p.z}, z, sx, sy)) continue;
        // Top-left corner of the 8x8 glow: 160 - 4 and 100 - 4 on a 320x200 frame. The blit does
        // not clip, so a glow too near an edge is skipped whole.
        const int32_t x = sx + 156;
        const int32_t y = 96 - sy;
        if (x <= 0 || x >= 312 || y <= 0 || y >= 192) continue;
        const int32_t blob = trail_life - p.life;  // 1 for a new point .. 50 for its last showing
        if (blob < 1 || blob > 50) continue;
        const blob_sprite& g = blob_sprites[blob];
        if (g.pixels == nullptr || g.half_size != trail_glow_half) continue;
        blit_additive(back_buffer, blit_rect{y * frame_width + x, 0, 8, 8, 0, frame_width - 8},
                      g.pixels);
    }
}

// Nearest-neighbour scaling of a 64x64 image with 8.8 steps: w = 128 gives step 128, showing each
// source pixel twice. Steps round down, which keeps the index below 64. target needs w * h bytes.
void scale_sprite(int32_t w, int32_t h, const uint8_t* source, uint8_t* target) {
    if (w <= 0 || h <= 0) return;
    const uint32_t step_x = (64u * 256u) / static_cast<uint32_t>(w);
    const uint32_t step_y = (64u * 256u) / static_cast<uint32_t>(h);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = source + ((static_cast<uint32_t>(y) * step_y) >> 8) * 64;
        for (int32_t x = 0; x < w; ++x) {
            target[y * w + x] = row[(static_cast<uint32_t>(x) * step_x) >> 8];
        }
    }
}

// x and y are the sprite's centre, measured from the middle of a W x H area. Cut columns go into
// source_skip, so width + source_skip stays 2 * r: with r = 32, x = -150 and W = 320, x0 is -22,
// leaving 42 columns and skipping 22.
bool clip_sprite_rect(int32_t x, int32_t y, int32_t r, int32_t W, int32_t H, blit_rect& rect) {
    if (r <= 0) return false;
    int32_t x0 = x - r + (W >> 1), x1 = x + r + (W >> 1);
    int32_t y0 = y - r + (H >> 1), y1 = y + r + (H >> 1);
    if (x1 < 0 || x0 >= frame_width || y1 < 0 || y0 >= frame_height) return false;
    int32_t top = 0;
    if (y0 < 0) {
        top = -y0;
        y0 = 0;
    }
    if (y1 > frame_height - 1) y1 = frame_height - 1;
    int32_t left = 0, cut = 0;
    if (x0 < 0) {
        left = -x0;
        x0 = 0;
    }
    if (x1 > frame_width - 1) {
        cut = x1 - (frame_width - 1);
        x1 = frame_width - 1;
    }
    rect = blit_rect{y0 * frame_width + x0,  top * 2 * r + left, x1 - x0, y1 - y0, cut + left,
                     frame_width - (x1 - x0)};
    // A sprite that just touches an edge passes the early test but ends up with no width or
    // height.
    return rect.width > 0 && rect.height > 0;
}

void blit_clipped(int32_t x, int32_t y, int32_t r, int32_t W, int32_t H, const uint8_t* pixels) {
    blit_rect rect;
    if (clip_sprite_rect(x, y, r, W, H, rect)) blit_additive(back_buffer, rect, pixels);
}

// Sums are capped at 127, so 82 on 60 gives 127, not 142. Nothing is clipped here: rect must
// already lie inside both images.
void blit_additive(uint8_t* frame, const blit_rect& rect, const uint8_t* pixels) {
    const uint8_t* src = pixels + rect.source_offset;
    uint8_t* dst = frame + rect.dest_offset;
    for (int32_t row = 0; row < rect.height; ++row) {
        for (int32_t i = 0; i < rect.width; ++i) {
            const int sum = src[i] + dst[i];
            dst[i] = static_cast<uint8_t>(sum < 128 ? sum : 127);
        }
        src += rect.width + rect.source_skip;
        dst += rect.width + rect.dest_skip;
    }
}

}  // namespace tarni
