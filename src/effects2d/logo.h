// The two opening logos: each unfolds from its right edge, stands, and folds back,
// cut to the sync-1 and sync-0 events.
#pragma once
#include <cstdint>

namespace tarni {

// Stretches the columns x..319 of a 320-wide picture across rows [0, rows) of the
// frame from byte offset destination, mixing each source pixel with the one 320 - x
// bytes further on through the 256x256 mix table. x is 0..319 (0 = whole picture);
// reads picture rows 0..rows. Touches nothing else in the frame.
void draw_logo_scaled(int32_t x, int32_t destination, int32_t rows, const uint8_t* mix_table,
                      const uint8_t* pixels, uint8_t* frame);

// Part 1: sprite picture 7 through mix_table_154; ends at stage 2 or on Escape.
void run_logo_one();
// Part 2: large picture 2 through mix_table_256; ends at the fifth sync-1 event or on Escape.
void run_logo_two();

}  // namespace tarni
