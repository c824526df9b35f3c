#include "scenes/plasma.h"

#include "data/tables.h"
#include "display/display.h"
#include "musickit/kit.h"
#include "show/clock.h"
#include "show/seek_skip.h"
#include "show/state.h"
#include "show/warm.h"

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

// Only the low 8 bits of the sums count, so the cosine terms are added as bytes
// that wrap. A row's x-dependent terms are runs of the table from a start that
// depends on the row: the table is laid out repeated so a run never wraps, and the
// term with 2x as runs over the even and the odd entries.
struct plasma_tables {
    uint8_t cos[256 + frame_width];        // K[i & 255]
    uint8_t cos_2x[2][128 + frame_width];  // [parity][i] = K[(2i + parity) & 255]
    uint8_t colour[256];                   // lookup value -> pixel
};

void prepare_tables(plasma_tables& t) {
    const int32_t* K = cos_table_256;
    for (int i = 0; i < 256 + frame_width; ++i) t.cos[i] = uint8_t(K[i & 255]);
    for (int parity = 0; parity < 2; ++parity)
        for (int i = 0; i < 128 + frame_width; ++i)
            t.cos_2x[parity][i] = uint8_t(K[(2 * i + parity) & 255]);
    const int32_t bank = 64 * plasma_bank;
    for (int v = 0; v < 256; ++v)
        t.colour[v] = static_cast<uint8_t>(bank + ((plasma_colour_offset + v) & 63));
}

// One row of the pattern; J is the row's horizontal shift (-j on even rows, +j on odd).
void render_row(const plasma_tables& t, int32_t y, int32_t J, uint8_t* out) {
    const int32_t p = plasma_phase;
    const int32_t r1 = plasma_rand1;
    const int32_t r2 = plasma_rand2;
    // Term a1 is fixed along the row; term n at column x reads K[a_n + x] (a5: 2x).
    const uint8_t k1 = uint8_t(cos_table_256[(2 * y + 3 * p + 2 * r2) & 255]);
    const int32_t a2 = r1 + 2 * p + J;
    const int32_t a3 = -y + p - r2 + r1 + J;
    const int32_t a4 = 2 * y - p + 2 * r2 + r1 + J;
    const int32_t a5 = (y - p + r2 + 2 * r1 + 2 * J - 1) & 255;
    const int32_t a6 = y + r2 + r1 + J - 1;
    const uint8_t* k2 = t.cos + (a2 & 255);
    const uint8_t* k3 = t.cos + (a3 & 255);
    const uint8_t* k4 = t.cos + (a4 & 255);
    const uint8_t* k5 = t.cos_2x[a5 & 1] + (a5 >> 1);
    const uint8_t* k6 = t.cos + (a6 & 255);
    uint16_t index[frame_width];  // hi * 256 + lo
    for (int32_t x = 0; x < frame_width; ++x) {
        const uint8_t shared = uint8_t(k1 + k2[x]);
        const uint8_t lo = uint8_t(shared + k3[x] + k4[x]);
        const uint8_t hi = uint8_t(shared + k5[x] + k6[x]);
        index[x] = uint16_t(hi << 8 | lo);
    }
    for (int32_t x = 0; x < frame_width; ++x) out[x] = t.colour[lookup_table[index[x]]];
}

}  // namespace

void render_plasma(int32_t jitter, uint8_t* frame) {
    plasma_tables t;
    prepare_tables(t);
    warm_table(lookup_table, sizeof lookup_table);  // read at random by every pixel
    for (int32_t y = 0; y < frame_height; y += 2)
        render_row(t, y, -jitter, frame + y * frame_width);
    for (int32_t y = 1; y < frame_height; y += 2) render_row(t, y, jitter, frame + y * frame_width);
}

void draw_plasma_frame() {
    const bool unseen = drawing_unseen();
    const int32_t m = cue3_count;
    int32_t j = 0;
    if (!remap_mode(m) && (channel_instrument[0] == 28 || channel_instrument[2] == 28))
        j = tarni::rand() & 3;
    plasma_jitter = j;
    if (!unseen) render_plasma(j, back_buffer);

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
        if (!unseen) remap_frame();
        wait_vretrace();
        present_frame(scratch_buffer, unseen);
    } else {
        wait_vretrace();
        present_frame(back_buffer, unseen);
    }
}

void remap_frame() {
    // back_buffer opens work_area, so offsets up to 65,535 stay inside it.
    const uint8_t* source = work_area;
    for (size_t i = 0; i < frame_size; ++i) scratch_buffer[i] = source[offset_map[i]];
}

}  // namespace tarni
