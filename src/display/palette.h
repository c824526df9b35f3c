// Shared palette operations: fades, the rainbow palette, the heat ramp and the
// nearest-colour search behind the logo parts' mix tables.
#pragma once
#include <cstdint>

namespace tarni {

extern uint8_t fade_palette[768];

// level 256 = palette unchanged, 0 = all white (63).
void fade_to_white(int32_t level, const uint8_t* palette);
// level 256 = unchanged, 0 = black; keep_last = 1 leaves entry 255 for a grey that
// brightens as the rest darkens.
void fade_to_black(int32_t level, const uint8_t* palette, int32_t keep_last);
void rainbow_palette();
// Red-then-white brightness ramp, in place; write_dac also writes each converted
// entry to the DAC after one dac_write_start(0).
void heat_ramp(uint8_t* palette, bool write_dac);
// Index among 0..153 nearest (sum of absolute differences) to the average of a and b.
uint8_t colour_mix(uint8_t a, uint8_t b, const uint8_t* palette);
// Fills the 256x256 table [b*256+a] for a, b below count (154 or 256) with
// colour_mix(a, b, palette), the same results by a faster search.
void build_mix_table(uint8_t* table, int count, const uint8_t* palette);

}  // namespace tarni
