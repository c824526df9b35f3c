// The main data container tarni.dat: pictures and point lists in a fixed order.
#pragma once
#include <cstdint>

#include "scenes/path.h"

namespace tarni {

constexpr int sprite_picture_count = 31;
constexpr int large_picture_count = 8;
constexpr int ball_path_count = 5;
constexpr int32_t ball_path_key_capacity = path_key_capacity;
constexpr int palette_size = 768;

struct sprite_picture {
    int32_t width, height;
    int32_t x, y;                // drawing position (start-up table or credit layout)
    int32_t jitter_x, jitter_y;  // random offset added when drawn, set by the parts
    uint8_t* pixels;             // width * height bytes, allocated at load
    uint8_t palette[palette_size];
};

struct large_picture {
    int32_t width, height;
    uint8_t* pixels;  // width * height bytes (large picture 1: 2,240 more, zero)
    uint8_t palette[palette_size];
};

// One metaball: its running field terms, strength and its point list (raw keys).
struct ball_path {
    int32_t x, y;
    int32_t term_x, term_y;
    int32_t step_x, step_y;
    int32_t strength;
    int32_t term_x_start, step_x_start;
    path_keys keys;
};

extern sprite_picture sprite_pictures[sprite_picture_count];
extern large_picture large_pictures[large_picture_count];
extern ball_path ball_paths[ball_path_count];
// The two trailing point lists ("p0.dat", "p1.dat"): read, not used by the show.
extern path_keys spare_point_lists[2];

// Opens "tarni.dat" (through vpc::data_path) as the container stream. A missing
// file is fatal, with its name.
void open_data_file();
// Closes it; bytes left after the last record are fatal (the file is not the
// container this program expects).
void close_data_file();

// Each reads one record at the stream's position, checks it against the data
// format's rules (see checks.h) and stores it; any problem is fatal with the file,
// the record and what is wrong.
void load_sprite_picture(int32_t index, int32_t x, int32_t y);
void load_large_picture(int32_t index);
// Strength r * r, keys as read, position (160, 100).
void load_ball_path(int32_t index, int32_t r, const char* label);

// Where start-up draws sprite picture index (0-29; the others, and the credits
// before their layout, are at (0, 0)).
void sprite_picture_position(int32_t index, int32_t& x, int32_t& y);

// Start-up step "Loadin gfx.": opens the container and reads sprite pictures 0-29
// at their positions, large pictures 0-7 and sprite picture 30.
void load_graphics();
// Start-up step "Loadin paths.": the five camera paths, the five ball paths, the
// two spare lists; then closes the container.
void load_point_lists();

// Frees every picture's pixel block (sprites first, then large pictures); safe to
// call twice and when nothing was loaded.
void free_pictures();

}  // namespace tarni
