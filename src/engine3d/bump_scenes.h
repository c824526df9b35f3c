// The two parts with the objects of "tarni.3d": the light-mapped objects with a
// wire-frame band, and one frame of the textured, bump-mapped objects.
#pragma once
#include <cstdint>

namespace tarni {

constexpr int window_width = 320;
constexpr int window_height = 80;

extern int32_t last_cue5;  // the cue-5 count acted on last by run_bump_objects
extern int32_t window_y;   // top row of the blend band, -4 to 123
// Angles of draw_bump_objects_frame, kept for the whole show.
extern int32_t bump_frame_angles[3];

// 80 rows of 320 bytes: rows i and 79 - i hold floor(255 * i^4 / 39^4).
void build_window_mask(uint8_t* mask);
// 256x256: [i*256 + j] = low byte of i + (108 - i) * j / 108.
void build_blend_table(uint8_t* table);
// Blends the band's rows that lie inside the frame: back-buffer pixel P, mask w and
// line pixel L give table[(P*(255-w)/255)*256 + L*w/255].
void blend_window(uint8_t* frame, const uint8_t* lines, const uint8_t* mask, const uint8_t* table,
                  int32_t top);

// The whole first object part: loads the objects, then runs until Escape or
// cue0_count reaches 26. Overwrites lookup_table with the blend table and the
// start of scratch_buffer with the window mask.
void run_bump_objects();

// One frame of the second object part (object cue5_phase), presented.
void draw_bump_objects_frame();

}  // namespace tarni
