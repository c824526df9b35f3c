/*
 * Animates rotating objects in two ways: a loop that runs a whole part, and a function that makes
 * one frame per call. The loop first puts the band mask in scratch_buffer and the blend table in
 * lookup_table, and both must stay intact until it ends. A visible frame is rotated, cleared and
 * drawn, then mixed with line_layer inside the band before it is presented.
 */
#include "engine3d/bump_scenes.h"

#include "data/tables.h"
#include "display/display.h"
#include "display/palette.h"
#include "engine3d/lanes.h"
#include "engine3d/model.h"
#include "engine3d/transform.h"
#include "show/clock.h"
#include "show/cue_rules.h"
#include "show/seek_skip.h"
#include "show/state.h"

namespace tarni {

int32_t last_cue5 = 0;
int32_t window_y = 60;
int32_t bump_frame_angles[3] = {0, 0, 0};

// The fourth power keeps the rim of the band faint: row 0 gives 0, row 20 gives 17 and row 39
// gives 255. The largest product, 589,927,455, still fits int32_t.
void build_window_mask(uint8_t* mask) {
    constexpr int32_t full = 39 * 39 * 39 * 39;  // 2,313,441
    for (int32_t i = 0; i < window_height / 2; ++i) {
        const uint8_t w = static_cast<uint8_t>(255 * i * i * i * i / full);
        for (int32_t x = 0; x < window_width; ++x) {
            mask[i * window_width + x] = w;
            mask[(window_height - 1 - i) * window_width + x] = w;
        }
    }
}

// Row i runs from i at j = 0 to 108 at j = 108, so i = 200, j = 54 gives 200 - 46 = 154. Row 0
// returns j itself.
void build_blend_table(uint8_t* table) {
    for (int32_t i = 0; i < 256; ++i)
        for (int32_t j = 0; j < 256; ++j)
            table[i * 256 + j] = static_cast<uint8_t>(i + (108 - i) * j / 108);
}

namespace {

// x / 255 for 0 <= x <= 65534 (the products below reach 255 * 255 = 65025), exactly.
inline words8 div255(words8 x) {
    // The largest product gives 65025 + 1 + 254 = 65280, which still fits a 16-bit lane.
    return (x + 1 + (x >> 8)) >> 8;
}

}  // namespace

// Eight pixels at a time: their table indices (P * (255 - w) / 255) * 256 + L * w / 255
// side by side in 16-bit lanes, then the eight table reads.
void blend_window(uint8_t* frame, const uint8_t* lines, const uint8_t* mask, const uint8_t* table,
                  int32_t top) {
    static_assert(window_width % 8 == 0);
    for (int32_t i = 0; i < window_height; ++i) {
        const int32_t row = top + i;
        if (row < 0 || row >= frame_height) continue;  // band rows off the frame are skipped
        uint8_t* p = frame + row * frame_width;
        const uint8_t* l = lines + row * frame_width;
        const uint8_t* w = mask + i * window_width;
        for (int32_t x = 0; x < window_width; x += 8) {
            const words8 wx = load8(w + x);
            // Both quotients are at most 255, so they fit one lane as high and low byte. With w =
            // 0 the index is P * 256 and P stays; with w = 255 it is L, and table row 0 gives L.
            const words8 index = div255(load8(p + x) * (255 - wx)) << 8 | div255(load8(l + x) * wx);
            for (int k = 0; k < 8; ++k) p[x + k] = table[index[k]];
        }
    }
}

void run_bump_objects() {
    last_cue5 = 0;
    load_objects();
    int32_t a1 = 45, a2 = 46, a3 = 0;
    dac_write_start(255);
    for (int c = 0; c < 3; ++c) dac_write_byte(63);
    build_window_mask(scratch_buffer);
    build_blend_table(lookup_table);
    window_y = 100 - window_height / 2;

    while (quit_requested == 0 && cue0_count < part_end_count(11)) {
        if (key_escape_pressed()) quit_requested = 1;  // the frame is still completed
        const int32_t cue5 = cue5_count.load();
        // Several cues since the last frame cause a single flash, as last_cue5 jumps straight to
        // the count read.
        if (last_cue5 < cue5) {
            last_cue5 = cue5;
            fade_to_white(0, light_palette);  // white flash
            window_y = 60 + (rand() & 127) - 64;
            wait_vretrace();
            upload_palette(light_palette);
        }
        const bool unseen = drawing_unseen();
        const int k = last_cue5 & 3;
        if (!unseen) {
            rotate_object(a1, a2, a3, k);
            clear_block(frame_size, back_buffer);
            clear_block(line_layer_size, line_layer);
            draw_env_object(k);
        }
        // Angles advance for unseen frames too, so the motion does not depend on what was drawn.
        a1 = (a1 + 160) & 16383;
        a2 = (a2 + 320) & 16383;
        a3 = (a3 + 480) & 16383;
        if (!unseen) blend_window(back_buffer, line_layer, scratch_buffer, lookup_table, window_y);
        wait_vretrace();
        present_frame(back_buffer, unseen);
    }
}

void draw_bump_objects_frame() {
    const bool unseen = drawing_unseen();
    const int k = cue5_phase & 3;
    int32_t* b = bump_frame_angles;
    if (!unseen) {
        rotate_object(b[0], b[1], b[2], k);
        clear_block(frame_size, back_buffer);
        draw_bump_object(k);
    }
    // After 16384 / 64 = 256 calls all three angles are back where they started.
    b[0] = (b[0] + 64) & 16383;
    b[1] = (b[1] + 128) & 16383;
    b[2] = (b[2] + 192) & 16383;
    wait_vretrace();
    present_frame(back_buffer, unseen);
}

}  // namespace tarni
