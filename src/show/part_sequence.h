// The show's timeline: fifteen parts in a fixed order and the work between them.
#pragma once
#include <cstdint>

namespace tarni {

// The rainbow palette as read back from the DAC before the plasma section.
extern uint8_t saved_palette[768];

// Runs the fifteen parts, each to its end condition (or at once after Escape).
void run_part_sequence();

}  // namespace tarni
