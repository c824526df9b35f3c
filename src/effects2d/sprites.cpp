#include "effects2d/sprites.h"

#include "display/display.h"
#include "effects2d/poll.h"
#include "show/clock.h"
#include "show/cue_rules.h"
#include "show/seek_skip.h"
#include "show/state.h"

namespace tarni {

void draw_sprite_picture(int32_t index, sprite_picture* pictures, uint8_t* frame) {
    const sprite_picture& p = pictures[index];
    const int64_t left = static_cast<int64_t>(p.x) + p.jitter_x;
    const int64_t top = static_cast<int64_t>(p.y) + p.jitter_y;
    if (p.pixels == nullptr || p.width <= 0 || p.height <= 0) return;
    if (left < 0 || top < 0 || left + p.width > frame_width || top + p.height > frame_height)
        return;
    for (int32_t r = 0; r < p.height; ++r) {
        const uint8_t* src = p.pixels + static_cast<size_t>(r) * p.width;
        uint8_t* dst = frame + (top + r) * frame_width + left;
        for (int32_t c = 0; c < p.width; ++c) dst[c] = src[c];
    }
}

namespace {

// One melted pixel from the sum of its four neighbours: their mean, less one.
int32_t melt_pixel(int32_t sum) {
    const int32_t s = sum >> 2;
    return s - (s != 0);
}

}  // namespace

void blur_sprite_picture(int32_t index, sprite_picture* pictures) {
    sprite_picture& p = pictures[index];
    if (p.pixels == nullptr || p.width < 3) return;
    const int32_t w = p.width;
    // In place, left to right and top down: a pixel reads its left and upper
    // neighbours already melted, so each row is one chain of dependent steps. Four
    // rows go at once, each a column behind the one above, so the pixel above is
    // always done; the left and upper values pass in registers (l0..l3), not back
    // through the bytes just stored, and the four chains overlap.
    int32_t r = 1;
    for (; r + 4 <= p.height - 1; r += 4) {
        uint8_t* row[5];
        for (int i = 0; i < 5; ++i) row[i] = p.pixels + static_cast<size_t>(r + i) * w;
        const uint8_t* up = row[0] - w;
        int32_t l[4] = {row[0][0], row[1][0], row[2][0], row[3][0]};
        // Step t melts column t - i of row i, for the columns 1 .. w - 2 that exist.
        auto edge_step = [&](int32_t t) {
            for (int i = 3; i >= 0; --i) {
                const int32_t c = t - i;
                if (c < 1 || c > w - 2) continue;
                const int32_t above = i == 0 ? up[c] : l[i - 1];
                l[i] = melt_pixel(l[i] + row[i][c + 1] + above + row[i + 1][c]);
                row[i][c] = static_cast<uint8_t>(l[i]);
            }
        };
        int32_t t = 1;
        for (; t < 4; ++t) edge_step(t);
        uint8_t *r0 = row[0], *r1 = row[1], *r2 = row[2], *r3 = row[3];
        const uint8_t* r4 = row[4];
        int32_t l0 = l[0], l1 = l[1], l2 = l[2], l3 = l[3];
        for (; t <= w - 2; ++t) {
            const int32_t n3 = melt_pixel(l3 + r3[t - 2] + l2 + r4[t - 3]);
            const int32_t n2 = melt_pixel(l2 + r2[t - 1] + l1 + r3[t - 2]);
            const int32_t n1 = melt_pixel(l1 + r1[t] + l0 + r2[t - 1]);
            const int32_t n0 = melt_pixel(l0 + r0[t + 1] + up[t] + r1[t]);
            r3[t - 3] = static_cast<uint8_t>(n3);
            r2[t - 2] = static_cast<uint8_t>(n2);
            r1[t - 1] = static_cast<uint8_t>(n1);
            r0[t] = static_cast<uint8_t>(n0);
            l0 = n0;
            l1 = n1;
            l2 = n2;
            l3 = n3;
        }
        l[0] = l0;
        l[1] = l1;
        l[2] = l2;
        l[3] = l3;
        for (; t <= w + 1; ++t) edge_step(t);
    }
    for (; r < p.height - 1; ++r) {
        uint8_t* row = p.pixels + static_cast<size_t>(r) * w;
        int32_t left = row[0];
        for (int32_t c = 1; c < w - 1; ++c) {
            left = melt_pixel(left + row[c + 1] + row[c - w] + row[c + w]);
            row[c] = static_cast<uint8_t>(left);
        }
    }
}

void invert_frame_masked(const uint8_t* mask, uint8_t* frame) {
    for (size_t i = 0; i < frame_size; ++i)
        if (mask[i] == 0) frame[i] = static_cast<uint8_t>(63 - frame[i]);
}

namespace {

// Grey ramp, red to cyan, falling grey ramp: DAC entries 0..191.
void upload_sprite_palette() {
    dac_write_start(0);
    for (int i = 0; i < 64; ++i)
        for (int k = 0; k < 3; ++k) dac_write_byte(static_cast<uint8_t>(i));
    for (int i = 0; i < 64; ++i) {
        dac_write_byte(static_cast<uint8_t>(63 - i));
        dac_write_byte(static_cast<uint8_t>(i));
        dac_write_byte(static_cast<uint8_t>(i));
    }
    for (int i = 0; i < 64; ++i)
        for (int k = 0; k < 3; ++k) dac_write_byte(static_cast<uint8_t>(63 - i));
}

int32_t jitter() {
    return tarni::rand() % 10 - 5;
}

// Pictures shown and melt marks set for the stage s, in drawing order (unseen: the
// marks only).
void draw_stage_pictures(bool unseen) {
    int32_t s = cue0_count;
    auto draw = [unseen](int32_t index) {
        if (!unseen) draw_sprite_picture(index, sprite_pictures, back_buffer);
    };
    if (2 < s && s < 6) draw(0);
    if (3 < s && s < 6) draw(2);
    if (4 < s && s < 6) draw(1);
    if (s == 5 && mark_tick == 0) mark_tick = tick_count.load();
    if (s == 6) mark_tick = 0;
    if (5 < s && s < 9) draw(3);
    if (6 < s && s < 9) draw(4);
    if (s == 8 && mark_tick == 0) mark_tick = tick_count.load();
    if (s == 9) mark_tick = 0;
    if (8 < s && s < 12) draw(5);
    if (9 < s && s < 12) draw(6);
    if (s == 10 && mark_tick == 0) mark_tick = tick_count.load();
    if (s == 12) mark_tick = 0;
}

// The melt of the stage's group, each picture after its own delay from mark_tick.
void melt_stage_pictures() {
    const int32_t s = cue0_count;
    const int32_t e = ticks_since(tick_count, mark_tick);
    struct melt {
        int32_t stage, picture, delay;
    };
    static constexpr melt melts[] = {{5, 0, 92}, {5, 2, 10},   {5, 1, 50}, {8, 3, 100},
                                     {8, 4, 50}, {11, 5, 100}, {11, 6, 70}};
    for (const melt& m : melts)
        if (s == m.stage && e > m.delay) blur_sprite_picture(m.picture, sprite_pictures);
}

}  // namespace

void run_picture_sprites() {
    clear_frame(back_buffer);
    present_frame(back_buffer);
    upload_sprite_palette();
    mark_tick = 0;
    int32_t flash_count = 0;
    while (quit_requested == 0 && cue0_count < part_end_count(3)) {
        poll_escape();
        const bool unseen = drawing_unseen();
        if (!unseen) clear_frame(back_buffer);
        for (int i = 0; i < 7; ++i) {
            sprite_pictures[i].jitter_x = jitter();
            sprite_pictures[i].jitter_y = jitter();
        }
        draw_stage_pictures(unseen);
        melt_stage_pictures();
        const int32_t s = cue0_count;
        if (s == 8) ++flash_count;
        if (s == 9) flash_count = 0;
        if (s == 11) ++flash_count;
        if (flash_count == 1 && !unseen) invert_frame_masked(scratch_buffer, back_buffer);
        wait_vretrace();
        present_frame(back_buffer, unseen);
    }
}

}  // namespace tarni
