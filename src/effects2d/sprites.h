// The picture-sprite part: seven small pictures pop up shaking in three groups and
// melt away, with a one-frame negative flash at stages 8 and 11.
#pragma once
#include <cstdint>

#include "data/pictures.h"

namespace tarni {

// Opaque copy of pictures[index] to the frame at (x + jitter_x, y + jitter_y).
// Valid pictures lie inside the frame at every jitter; anything outside is not drawn.
void draw_sprite_picture(int32_t index, sprite_picture* pictures, uint8_t* frame);

// One in-place blur-and-decay pass over the inner pixels of pictures[index]: each
// becomes the average of its four neighbours (left and up already updated), less 1
// unless 0. The outermost rows and columns never change.
void blur_sprite_picture(int32_t index, sprite_picture* pictures);

// Where the mask byte is 0 the frame byte v becomes (63 - v) mod 256; elsewhere unchanged.
void invert_frame_masked(const uint8_t* mask, uint8_t* frame);

// Part 3: runs until stage 12 or Escape.
void run_picture_sprites();

}  // namespace tarni
