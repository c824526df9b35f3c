// The interference plasma of the opening plasma section, steered by four channels of
// the music, and the offset-map remap shared with the warped tunnel.
#pragma once
#include <cstdint>

namespace tarni {

extern uint8_t plasma_phase;
extern int32_t plasma_rand1;
extern int32_t plasma_rand2;
extern int32_t plasma_colour_offset;  // only the low 6 bits matter
extern int32_t plasma_bank;           // colour bank 0..2
extern int32_t plasma_jitter;         // 0..3, recomputed every frame

// Draws the pattern into the frame with the current state and row jitter j
// (even rows shifted j pixels right, odd rows j pixels left).
void render_plasma(int32_t jitter, uint8_t* frame);

// One frame: pattern, music reactions, phase, then retrace wait and present (through
// the offset map in modes 1, 2, 4 and 6 of cue3_count).
void draw_plasma_frame();

// scratch_buffer[i] = work_area[offset_map[i]] for all 64,000 pixels. Offsets past the
// back buffer read the work area behind it.
void remap_frame();

}  // namespace tarni
