// The metaball field of stages 17 and 18: five sources gliding along spline paths,
// shown as grey light or used to warp a 256x256 picture.
#pragma once
#include <cstdint>

#include "data/pictures.h"

namespace tarni {

constexpr int metaball_grid_width = 161;   // grid columns 0..160 (frame columns 0..320)
constexpr int metaball_grid_height = 101;  // grid rows 0..100 (frame rows 0..200)

// The 101 x 161 field of unsigned sums, row-major, held at the start of scratch_buffer.
uint32_t* metaball_field();

// Places the five sources at path time t: centre from path_eval, running terms reset.
void move_metaballs(int32_t t);

// Fills the field with the sum over the five balls of strength / (dx^2 + dy^2 + 64)
// per grid point, by additions only; returns the largest sum.
uint32_t sum_metaball_field(ball_path* balls, uint32_t* field);

// Enlarges the field to 320 x 200 by averaging neighbours; each byte is
// min((v + bias) >> 3, 255).
void upscale_metaball_field(uint32_t bias, const uint32_t* field, uint8_t* frame);

// output(x, y) = texture[((v + y + 56) & 255) * 256 + ((v - x + 64) & 255)], v the
// field image's byte at (x, y).
void warp_by_field(const uint8_t* field_image, const uint8_t* texture, uint8_t* output);

// Stage 17: the field as grey light, one frame including retrace wait and present.
void draw_metaball_frame();
// Stage 18: large picture 4 warped by the field, fading in from white.
void draw_metaball_warp_frame();

}  // namespace tarni
