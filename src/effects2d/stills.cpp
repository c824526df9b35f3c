#include "effects2d/stills.h"

#include <initializer_list>

#include "data/pictures.h"
#include "data/tables.h"
#include "display/display.h"
#include "display/palette.h"
#include "effects2d/poll.h"
#include "show/clock.h"
#include "show/cue_rules.h"
#include "show/seek_skip.h"
#include "show/state.h"

namespace tarni {

namespace {

// Shows a 640x480 picture with its palette until the stage is reached.
void show_still(const large_picture& picture, int32_t end_stage) {
    set_vesa_mode(0x101);
    for (size_t offset : {0u, 64000u, 128000u, 192000u, 243201u}) clear_frame(work_area + offset);
    upload_palette(picture.palette);
    if (picture.pixels != nullptr && picture.width == hires_width && picture.height == hires_height)
        show_vesa_picture(picture.pixels);
    while (quit_requested == 0 && cue0_count < end_stage) poll_escape();
    set_bios_mode(0x13);
}

constexpr int32_t credit_top = 10;      // first screen row the lettering may use
constexpr int32_t credit_bottom = 470;  // first row below it

// One lettering picture at its page row y, scrolled up by `scroll` rows.
void draw_credit(const sprite_picture& p, int32_t scroll, uint8_t* frame) {
    if (p.pixels == nullptr || p.width <= 0 || p.width > hires_width || p.height <= 0) return;
    const int64_t top = static_cast<int64_t>(p.y) - scroll;
    if (top + p.height - 1 < credit_top || top >= credit_bottom) return;
    const int32_t left = hires_width / 2 - (p.width >> 1);
    for (int32_t r = 0; r < p.height; ++r) {
        const int64_t s = top + r;
        if (s < credit_top || s >= credit_bottom) continue;
        const uint8_t* src = p.pixels + static_cast<size_t>(r) * p.width;
        uint8_t* dst = frame + s * hires_width + left;
        for (int32_t c = 0; c < p.width; ++c)
            if (src[c] != 0) dst[c] = 255;
    }
}

}  // namespace

void draw_credits(int32_t scroll, uint8_t* frame) {
    for (int k = 8; k <= 27; ++k) draw_credit(sprite_pictures[k], scroll, frame);
    draw_credit(sprite_pictures[30], scroll, frame);
}

void show_still_one() {
    show_still(large_pictures[5], part_end_count(6));
}

void show_still_two() {
    show_still(large_pictures[7], part_end_count(10));
}

void show_still_three() {
    const large_picture& back = large_pictures[3];
    const bool drawable =
        back.pixels != nullptr && back.width == hires_width && back.height == hires_height;
    set_vesa_mode(0x101);
    mark_tick = 0;
    event_ramp = 0;
    while (quit_requested == 0 && cue0_count < part_end_count(15)) {
        poll_escape();

        // The scroll follows the clock and stops with the closing picture's middle
        // row on screen row 241.
        const int64_t stop = credit_scroll_rows();
        int64_t scroll = event_ramp;
        if (scroll > stop) scroll = stop;
        const int32_t position = static_cast<int32_t>(scroll);
        mark_tick = position;

        const int32_t ticks = finale_ticks;
        if (ticks < 128) fade_to_black(2 * ticks + 1, back.palette, 0);
        const int32_t fade = finale_fade;
        const int32_t stage = cue0_count;
        if (stage == 32 && fade <= 256) fade_to_black(256 - fade, back.palette, 1);
        if (stage == 33 && fade <= 63) {
            dac_write_start(255);
            for (int k = 0; k < 3; ++k) dac_write_byte(static_cast<uint8_t>(63 - fade));
        }

        // Each frame is the picture and the lettering afresh (unseen: not made).
        const bool unseen = drawing_unseen();
        if (!unseen) {
            if (drawable)
                copy_block(hires_size, back.pixels, work_area);
            else
                clear_block(hires_size, work_area);
            draw_credits(position, work_area);
        }
        show_vesa_picture(work_area, unseen);
    }
}

}  // namespace tarni
