#include "effects2d/logo.h"

#include "data/pictures.h"
#include "display/display.h"
#include "effects2d/poll.h"
#include "show/clock.h"
#include "show/cue_rules.h"
#include "show/seek_skip.h"
#include "show/state.h"

namespace tarni {

void draw_logo_scaled(int32_t x, int32_t destination, int32_t rows, const uint8_t* mix_table,
                      const uint8_t* pixels, uint8_t* frame) {
    if (x < 0 || x > 319) return;
    const int32_t step = (319 - x) * 128 / 319;
    const int32_t skip = 320 - x;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* row = pixels + r * 320;
        uint8_t* out = frame + destination + r * 320;
        int32_t acc = x * 128;
        for (int32_t c = 0; c < 320; ++c) {
            const int32_t u = acc >> 7;
            out[c] = mix_table[row[u] * 256 + row[u + skip]];
            acc += step;
        }
    }
}

namespace {

// The picture geometry draw_logo_scaled relies on: 320 wide, rows + 1 rows.
bool logo_fits(int32_t width, int32_t height, const uint8_t* pixels, int32_t rows) {
    return pixels != nullptr && width == 320 && rows >= 1 && height >= rows + 1;
}

// Stretch position of an unfolding phase: from 319 down to 0 over `duration` ticks.
int32_t unfold_position(int32_t elapsed, int32_t duration) {
    const int64_t x = 319 - static_cast<int64_t>(elapsed) * 319 / duration;
    return static_cast<int32_t>(x < 0 ? 0 : (x > 319 ? 319 : x));
}

// Stretch position of a folding phase: from 0 up to 319 over `duration` ticks.
int32_t fold_position(int32_t elapsed, int32_t duration) {
    const int64_t x = static_cast<int64_t>(elapsed) * 319 / duration;
    return static_cast<int32_t>(x > 319 ? 319 : (x < 0 ? 0 : x));
}

struct logo_setup {
    const uint8_t* pixels;
    const uint8_t* mix;
    int32_t destination;
    int32_t rows;
    bool drawable;
};

void draw_logo(const logo_setup& logo, int32_t x, bool clear, bool unseen = false) {
    if (!unseen) {
        if (clear) clear_frame(back_buffer);
        if (logo.drawable)
            draw_logo_scaled(x, logo.destination, logo.rows, logo.mix, logo.pixels, back_buffer);
    }
    present_frame(back_buffer, unseen);
}

// Polls until the counter reaches the value (or Escape).
void wait_for(const shared_i32& counter, int32_t value) {
    while (quit_requested == 0 && counter < value) poll_escape();
}

// One animated phase: until its wait's cue count is reached, clear, draw at the
// position that `position` gives for the ticks since the phase began, present.
template <class F>
void run_phase(const logo_setup& logo, const cue_wait& until, F position) {
    mark_tick = tick_count.load();
    while (quit_requested == 0 && cue_count_now(until.cue) < until.count) {
        poll_escape();
        draw_logo(logo, position(ticks_since(tick_count, mark_tick)), true,
                  drawing_unseen_before(until.cue, until.count));
    }
}

}  // namespace

void run_logo_one() {
    const sprite_picture& pic = sprite_pictures[7];
    logo_setup logo{pic.pixels, mix_table_154, ((200 - pic.height) >> 1) * 320, pic.height - 1,
                    false};
    logo.drawable = pic.height <= 200 && logo_fits(pic.width, pic.height, pic.pixels, logo.rows);

    // The waits are those of the cue rules (part 1), which the cue check follows.
    const std::array<cue_wait, 4>& w = part_rules[0].wait;
    wait_for(cue0_count, w[0].count);
    run_phase(logo, w[1], [](int32_t e) { return unfold_position(e, 150); });
    draw_logo(logo, 0, false);
    wait_for(cue1_count, w[2].count);
    run_phase(logo, w[3], [](int32_t e) { return fold_position(e, 78); });
}

void run_logo_two() {
    const large_picture& pic = large_pictures[2];
    logo_setup logo{pic.pixels, mix_table_256, 26560, 32, false};
    logo.drawable = logo_fits(pic.width, pic.height, pic.pixels, logo.rows);

    clear_frame(back_buffer);
    present_frame(back_buffer);
    dac_write_start(1);
    for (int i = 3; i < 768; ++i) dac_write_byte(pic.palette[i]);
    const std::array<cue_wait, 4>& w = part_rules[1].wait;  // part 2's waits
    run_phase(logo, w[0], [](int32_t e) { return unfold_position(e, 117); });
    draw_logo(logo, 0, false);
    wait_for(cue1_count, w[1].count);
    run_phase(logo, w[2], [](int32_t e) { return fold_position(e, 156); });
}

}  // namespace tarni
