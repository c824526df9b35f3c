// The offset map and lookup table files and the tables built at start-up.
#pragma once
#include <cstdint>

namespace tarni {

constexpr int offset_map_size = 64000;      // 16-bit entries (tarni.ofs: 128,000 bytes)
constexpr int lookup_table_size = 65536;    // bytes (tarni.gen)
constexpr int particle_field_size = 64000;  // 320 columns x 200 rows
constexpr int sin_table_16k_size = 16384;
constexpr int sin_table_256_size = 256;

extern uint16_t offset_map[offset_map_size];
extern uint8_t lookup_table[lookup_table_size];
extern int32_t sin_table_16k[sin_table_16k_size];  // sin * 32768, 16,384 steps a turn
extern int32_t cos_table_16k[sin_table_16k_size];
extern int32_t sin_table_256[sin_table_256_size];  // sin * 128, 256 steps a turn
extern int32_t cos_table_256[sin_table_256_size];

// One pixel of the exploding picture: position and velocity in 1/64 pixel.
struct particle_cell {
    int32_t x, y;
    int32_t vx, vy;
    uint8_t alive;
};
// Cell (column c, row r) is entry c * 200 + r.
extern particle_cell particle_field[particle_field_size];

// Reads "tarni.ofs": exactly 64,000 little-endian 16-bit offsets (fatal otherwise).
void load_offset_map();
// Reads "tarni.gen": exactly 65,536 bytes (fatal otherwise).
void load_lookup_table();

// angle_table[(y + 128) * 256 + (x + 128)] = low byte of trunc(atan2(y, x) * 256 / pi).
void build_angle_table();
// Home position and a nonzero random velocity per cell, drawn with tarni::rand.
void build_particle_field();
// sin/cos * 32768 over 16,384 steps, then sin/cos * 128 over 256 steps, truncated.
void build_sine_tables();
// Every byte b: b > 127 gives 255 - b; then b >> 2 (values 0-31).
void fold_lookup_table();
// The y positions of the credit pictures 8-27 and the closing picture 30.
void layout_credit_pictures();
// After the layout: how far the closing still scrolls the credits, in rows (one a
// tick from stage 31 on), until the closing picture's middle row is on screen row 241.
int64_t credit_scroll_rows();

}  // namespace tarni
