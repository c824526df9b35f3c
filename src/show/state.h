// Buffers owned by start-up and the show-wide flags and generator.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tarni {

constexpr size_t work_area_size = 701416;
constexpr size_t scratch_buffer_size = 65536;
constexpr size_t angle_table_size = 65536;
constexpr size_t line_layer_size = 64000;
constexpr size_t frame_size = 64000;  // 320 x 200
constexpr int frame_width = 320;
constexpr int frame_height = 200;

// Offsets inside work_area.
constexpr size_t mix_table_154_offset = 65000;
constexpr size_t mix_table_256_offset = 130000;
constexpr size_t map_planes_offset = 308200;

// Allocated zero-filled by allocate_buffers(), released by free_buffers().
extern uint8_t* work_area;
extern uint8_t* back_buffer;  // the first 64,000 bytes of work_area
extern uint8_t* scratch_buffer;
extern uint8_t* angle_table;
extern uint8_t* line_layer;
extern uint8_t* mix_table_154;  // work_area + 65,000
extern uint8_t* mix_table_256;  // work_area + 130,000

void allocate_buffers();
void free_buffers();

// Set by any poll that sees Escape; never cleared during a run.
extern int32_t quit_requested;

// Reads the keyboard data port once: true when it holds 1, the make code of Escape.
// A jump key pressed since the last poll throws show_jump instead (Escape first).
bool key_escape_pressed();

// Thrown by a poll to leave the part sequence for a jump (vpc/jump.h): start-up
// catches it and starts the show again from the order's stage.
struct show_jump {
    int32_t stage = 0;
    bool reload = false;
    bool paused = false;
};

// The show's pseudo-random generator: state starts at 1, never seeded.
// state = state * 1103515245 + 12345 (wrapping); returns (state >> 16) & 0x7FFF.
extern uint32_t rand_state;
int32_t rand();

}  // namespace tarni
