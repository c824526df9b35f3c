// The three light flares of the tunnel scenes: glow sprites, rotation,
// projection through the scene camera, the fading trail, and the sprite
// scaler and saturating blits they are drawn with.
#pragma once
#include <cstdint>

#include "engine3d/fixed.h"

namespace tarni {

// A square glow sprite of 2b x 2b bytes, row stride 2b.
struct blob_sprite {
    int32_t half_size;
    uint8_t* pixels;
};
constexpr int blob_sprite_count = 51;  // 0: the 64x64 flare glow; 1..50: 8x8 trail glows
extern blob_sprite blob_sprites[blob_sprite_count];

struct flare {
    const uint8_t* sprite;              // sprite last drawn (blob 0, then the scaled copy)
    int32_t rx, ry, rz;                 // rotated position (16.16); screen offsets once projected
    int32_t bx, by, bz;                 // base position (16.16)
    int32_t size;                       // half-size of the sprite last drawn
    uint8_t angle_a, angle_b, angle_c;  // about z, y, x; 256 steps a turn
    uint8_t speed_a, speed_b, speed_c;
};
constexpr int flare_count = 3;
extern flare flares[flare_count];

struct trail_point {
    int32_t x, y, z;  // 16.16 world position
    int32_t life;     // frames left; 0 = free
};
constexpr int trail_capacity = 768;  // storage; all lives are cleared before use
constexpr int trail_ring = 150;      // slots written and drawn: 3 points x 50 frames
constexpr int trail_life = 50;
extern trail_point flare_trail[trail_capacity];
extern int32_t trail_pos;

// A rectangle copy: destination and source offsets, width, height, and the skips
// added to source and destination after each row.
struct blit_rect {
    int32_t dest_offset;
    int32_t source_offset;
    int32_t width;
    int32_t height;
    int32_t source_skip;
    int32_t dest_skip;
};

// Builds blob_sprites[index]: value 12b^2 / ((j-b)^2 + (i-b)^2 + 1) - c at row i,
// column j, clamped to 0..255. Replaces (and frees) an earlier sprite there.
void make_flare_blob(int index, int32_t b, int32_t c);
// Builds the start-up glows: entry 0 (32, 10), entries 1..50 (4, 10 + 100k/49).
void make_all_flare_blobs();
// Frees every glow sprite (shut-down).
void free_flare_blobs();

void setup_flare(int index, int blob, int32_t x, int32_t y, int32_t z, uint8_t angle_a,
                 uint8_t angle_b, uint8_t angle_c, uint8_t speed_a, uint8_t speed_b,
                 uint8_t speed_c);
// The three flares of the show with their start-up positions, angles and speeds.
void setup_all_flares();

// Sets every trail life to 0 (start-up, and before the warped tunnel).
void clear_flare_trail();

// rx, ry, rz of every flare = its base position turned about z, y, x by its angles.
void rotate_flares();

// Projects a world point through the scene camera: depth = (pos - P).D must exceed
// 256 in magnitude and z = D.D / depth lie in (0, 4.0). sx, sy are the screen offsets
// from the centre (y up). Returns false for a point that is not drawn.
bool project_flare_point(const vec3& pos, int32_t& z, int32_t& sx, int32_t& sy);
// Half-size of a flare glow at projected z: z >> 11, kept to 8..100.
int32_t flare_size(int32_t z);

// Draws the three flares and the trail into the back buffer through the scene
// camera (camera_eye, camera_dir, camera_up, camera_right of grid.h), appending one
// trail point per flare and ageing the trail. Uses the scratch buffer. Unseen (a
// frame a seek does not draw), the flares and the trail move on and nothing is drawn.
void draw_flares(bool unseen = false);

// Nearest-neighbour scale of a 64x64 sprite (stride 64) to w x h bytes (stride w).
void scale_sprite(int32_t w, int32_t h, const uint8_t* source, uint8_t* target);

// Computes the clipped rectangle of a 2r x 2r sprite centred at (W/2 + x, H/2 + y) in
// the 320x200 frame. Returns false when nothing of it is visible.
bool clip_sprite_rect(int32_t x, int32_t y, int32_t r, int32_t W, int32_t H, blit_rect& rect);
// Adds the visible part of that sprite into the back buffer (columns 0..318,
// rows 0..198 are reachable).
void blit_clipped(int32_t x, int32_t y, int32_t r, int32_t W, int32_t H, const uint8_t* pixels);

// Adds a rectangle of pixels into the frame, saturating at 127.
void blit_additive(uint8_t* frame, const blit_rect& rect, const uint8_t* pixels);

}  // namespace tarni
