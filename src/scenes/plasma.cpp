#include "scenes/plasma.h"

#include "data/tables.h"
#include "display/display.h"
#include "musickit/kit.h"
#include "show/clock.h"
#include "show/state.h"

namespace tarni {

uint8_t plasma_phase = 0;
int32_t plasma_rand1 = 0;
int32_t plasma_rand2 = 0;
int32_t plasma_colour_offset = 0;
int32_t plasma_bank = 0;
int32_t plasma_jitter = 0;

namespace {

// The cue-3 modes in which the frame is shown through the offset map, without jitter.
bool remap_mode(int32_t m) {
    return m == 1 || m == 2 || m == 4 || m == 6;
}

// One row of the pattern; J is the row's horizontal shift (-j on even rows, +j on odd).
void render_row(int32_t y, int32_t J, uint8_t* out) {
    const int32_t* K = cos_table_256;
    const int32_t p = plasma_phase;
    const int32_t r1 = plasma_rand1;
    const int32_t r2 = plasma_rand2;
    const int32_t bank = 64 * plasma_bank;
    const int32_t offset = plasma_colour_offset;
    // Terms a1 and the x-free parts of the others are fixed along the row; each
    // x-dependent term index advances by its x factor per column.
    const int32_t k1 = K[(2 * y + 3 * p + 2 * r2) & 255];
    int32_t a2 = r1 + 2 * p + J;
    int32_t a3 = -y + p - r2 + r1 + J;
    int32_t a4 = 2 * y - p + 2 * r2 + r1 + J;
    int32_t a5 = y - p + r2 + 2 * r1 + 2 * J - 1;
    int32_t a6 = y + r2 + r1 + J - 1;
    for (int32_t x = 0; x < frame_width; ++x) {
        const int32_t shared = k1 + K[a2 & 255];
        const int32_t lo = (shared + K[a3 & 255] + K[a4 & 255]) & 255;
        const int32_t hi = (shared + K[a5 & 255] + K[a6 & 255]) & 255;
        out[x] = static_cast<uint8_t>(bank + ((offset + lookup_table[hi * 256 + lo]) & 63));
        a2 += 1;
        a3 += 1;
        a4 += 1;
        a5 += 2;
        a6 += 1;
    }
}

}  // namespace

void render_plasma(int32_t jitter, uint8_t* frame) {
    for (int32_t y = 0; y < frame_height; y += 2) render_row(y, -jitter, frame + y * frame_width);
    for (int32_t y = 1; y < frame_height; y += 2) render_row(y, jitter, frame + y * frame_width);
}

void draw_plasma_frame() {
    const int32_t m = cue3_count;
    int32_t j = 0;
    if (!remap_mode(m) && (channel_instrument[0] == 28 || channel_instrument[2] == 28))
        j = tarni::rand() & 3;
    plasma_jitter = j;
    render_plasma(j, back_buffer);

    if (channel_instrument[2] == 30) plasma_colour_offset = tarni::rand();
    if (channel_instrument[1] == 12) {
        plasma_rand1 = tarni::rand() & 15;
        plasma_rand2 = tarni::rand() & 15;
    }
    if (channel_instrument[3] == 11) {
        plasma_bank += 1;
        if (plasma_bank > 2) plasma_bank = 0;
    }
    plasma_phase = static_cast<uint8_t>((stage15_ticks >> 1) & 255);

    if (remap_mode(m)) {
        remap_frame();
        wait_vretrace();
        present_frame(scratch_buffer);
    } else {
        wait_vretrace();
        present_frame(back_buffer);
    }
}

void remap_frame() {
    // back_buffer opens work_area, so offsets up to 65,535 stay inside it.
    const uint8_t* source = work_area;
    for (size_t i = 0; i < frame_size; ++i) scratch_buffer[i] = source[offset_map[i]];
}

}  // namespace tarni
