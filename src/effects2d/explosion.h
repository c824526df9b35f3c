// The picture explosion: a picture fades in from white, a second one replaces it with a
// white flash and then bursts into 64,000 particles while its palette fades out.
#pragma once
#include <cstdint>

namespace tarni {

// One explosion step: every cell of particle_field moves by its velocity and, if it
// lands inside the frame, plots its home pixel of the 320x200 picture there (cells
// in column-then-row order, later ones overwriting earlier).
void move_particles(const uint8_t* picture, uint8_t* frame);
// The same step unseen (a seek, see show/seek_skip.h): the cells move, nothing is plotted.
void move_particles_unseen();

// Part 4: stages 12 to 14; returns at stage 15 or on Escape.
void run_picture_explosion();

}  // namespace tarni
