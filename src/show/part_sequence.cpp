/*
 * Runs the show from the first logo to the closing still, one part after another. The parts looped
 * here set up their palette and ramps, then draw frames until a cue counter, advanced by the
 * timer, reaches the count in the cue rules. A quit request ends these loops without leaving the
 * sequence, so control still passes through the later parts' setup to the end.
 */
#include "show/part_sequence.h"

#include "data/pictures.h"
#include "display/display.h"
#include "display/palette.h"
#include "effects2d/explosion.h"
#include "effects2d/logo.h"
#include "effects2d/metaballs.h"
#include "effects2d/poll.h"
#include "effects2d/sprites.h"
#include "effects2d/stills.h"
#include "engine3d/bump_scenes.h"
#include "engine3d/model.h"
#include "scenes/ellipsoid.h"
#include "scenes/flares.h"
#include "scenes/plasma.h"
#include "scenes/tunnel.h"
#include "show/clock.h"
#include "show/cue_rules.h"
#include "show/state.h"

namespace tarni {

// Read back from the DAC in setup_plasma_section; part 6 still uses it for its opening fades, so
// it must outlive the plasma.
uint8_t saved_palette[768];

namespace {

void clear_and_present() {
    clear_frame(back_buffer);
    present_frame(back_buffer);
}

// Reads the counter afresh on each call, as the timer changes it while frames are drawn. The end
// is exclusive: with end 7 the loop stops once the count is 7.
bool running(const shared_i32& counter, int32_t end) {
    return quit_requested == 0 && counter < end;
}

// A frame loop of the sequence, polling Escape before or after each frame.
void poll_then_frame(const shared_i32& counter, int32_t end, void (*frame)()) {
    while (running(counter, end)) {
        poll_escape();
        frame();
    }
}

void frame_then_poll(const shared_i32& counter, int32_t end, void (*frame)()) {
    while (running(counter, end)) {
        frame();
        poll_escape();
    }
}

// The plasma's shaking picture of the fourth and fifth sync-2 events, one frame.
void show_shaking_picture(int32_t index) {
    clear_frame(back_buffer);
    sprite_pictures[index].jitter_x = tarni::rand() % 10 - 5;
    sprite_pictures[index].jitter_y = tarni::rand() % 10 - 5;
    draw_sprite_picture(index, sprite_pictures, back_buffer);
    wait_vretrace();
    present_frame(back_buffer);
}

void setup_plasma_section() {
    plasma_colour_offset = 3113;
    plasma_bank = 0;
    plasma_jitter = 0;
    plasma_rand1 = 0;
    plasma_rand2 = 0;
    plasma_phase = 0;
    clear_and_present();
    rainbow_palette();
    dac_read_start(0);
    for (uint8_t& b : saved_palette) b = dac_read_byte();
}

// One pass of the plasma section: the fades and pictures cut to the sync-2 events.
void plasma_section_pass() {
    poll_escape();
    const int32_t ticks = stage15_ticks;
    if (ticks < 256) fade_to_black(ticks, saved_palette, 0);
    if (cue2_count == 1) {
        const int32_t ramp = event_ramp;
        // Runs the fade backwards: ramp 0 gives level 255 and ramp 255 gives level 0.
        if (ramp < 256) fade_to_black(255 - ramp, saved_palette, 0);
    }
    // event_ramp at 0 means this event's palette is still due; storing 1 keeps the next pass from
    // uploading it again.
    if (cue2_count == 3 && event_ramp == 0) {
        upload_palette(saved_palette);
        event_ramp = 1;
    }
    if (cue2_count == 4 && event_ramp == 0) {
        fade_to_black(0, saved_palette, 0);
        event_ramp = 1;
        upload_palette(sprite_pictures[28].palette);
    }
    if (cue2_count == 4 && event_ramp == 1) show_shaking_picture(28);
    if (cue2_count == 5) show_shaking_picture(29);
    if (cue2_count == 6 && event_ramp == 0) {
        upload_palette(saved_palette);
        event_ramp = 1;
    }
    // At event 4 the pass that stores 1 already shows picture 28, so the plasma must be skipped in
    // that same pass or it would follow the picture at once.
    const int32_t events = cue2_count;
    if (!(events == 5 || (events == 4 && event_ramp == 1))) draw_plasma_frame();
}

// Writes entry i of the palette as (f(r), g(g), h(b)) from DAC index 0 on.
template <class F>
void upload_mapped(const uint8_t* palette, F map) {
    dac_write_start(0);
    for (int i = 0; i < 256; ++i) {
        uint8_t rgb[3] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
        map(rgb);
        for (uint8_t c : rgb) dac_write_byte(c);
    }
}

void warped_tunnel_pass() {
    poll_escape();
    scene_time += 1;
    if (cue7_count >= 2) {
        // Level 256 at fade 0 and 156 at 100; from 257 on it is held at 0, where the subtraction
        // would go negative.
        const int32_t fade = cue7_fade;
        fade_to_black(fade >= 257 ? 0 : 256 - fade, large_pictures[6].palette, 0);
    }
    draw_warped_tunnel_frame();
}

}  // namespace

// Only the end counts come from part_rules; the counter each loop polls is written here, so
// changing a part's ending cue in the table needs the matching change in its loop. running_part is
// set before each part's setup, since the progress messages read it.
void run_part_sequence() {
    // The end values come from the cue rules, which the cue timeline check reads too.
    running_part = 1;
    run_logo_one();
    running_part = 2;
    run_logo_two();
    running_part = 3;
    run_picture_sprites();
    running_part = 4;
    run_picture_explosion();

    running_part = 5;
    setup_plasma_section();
    while (running(cue2_count, part_end_count(5))) plasma_section_pass();

    running_part = 6;
    fade_to_white(255, saved_palette);
    fade_to_black(0, saved_palette, 0);
    show_still_one();

    running_part = 7;
    // The grey ramp runs to 255, beyond the 63 of a 6-bit DAC component; 6-bit mode has to be back
    // before part 8 loads its palette.
    set_dac_8bit();
    dac_write_start(0);
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) dac_write_byte(static_cast<uint8_t>(i));
    stage17_ramp = 0;
    frame_then_poll(cue0_count, part_end_count(7), draw_metaball_frame);
    set_dac_6bit();

    running_part = 8;
    heat_ramp(large_pictures[4].palette, false);
    stage18_ramp = 0;
    frame_then_poll(cue0_count, part_end_count(8), draw_metaball_warp_frame);

    running_part = 9;
    clear_and_present();
    upload_mapped(large_pictures[6].palette, [](uint8_t* c) { c[2] = 0; });
    frame_then_poll(cue0_count, part_end_count(9), draw_flare_tunnel_frame);

    running_part = 10;
    show_still_two();
    // Once the show is quitting none of the objects is drawn: their file is not read.
    const bool objects_loaded = quit_requested == 0;
    running_part = 11;
    if (objects_loaded) run_bump_objects();

    running_part = 12;
    stage26_ramp = 0;
    upload_mapped(large_pictures[6].palette, [](uint8_t* c) {
        c[0] >>= 1;
        c[1] >>= 1;
    });
    poll_then_frame(cue0_count, part_end_count(12), draw_ellipsoid_frame);

    running_part = 13;
    clear_and_present();
    if (objects_loaded)
        for (int i = 0; i < object_count; ++i) compute_normals(i);
    // 765 bytes fill entries 0 to 254; the three 63s after them make entry 255 full white in 6-bit
    // mode.
    dac_write_start(0);
    for (int i = 0; i < 765; ++i) dac_write_byte(object_palette[i]);
    for (int k = 0; k < 3; ++k) dac_write_byte(63);
    frame_then_poll(cue0_count, part_end_count(13), draw_bump_objects_frame);

    running_part = 14;
    clear_and_present();
    scene_time = 0;
    heat_ramp(large_pictures[6].palette, true);
    clear_flare_trail();
    scene_time_excess = 0;
    while (running(cue0_count, part_end_count(14))) warped_tunnel_pass();

    running_part = 15;
    show_still_three();
    // 16 tells show_place and stage_misfit that the show is over, so both return empty text.
    running_part = part_count + 1;
}

}  // namespace tarni
