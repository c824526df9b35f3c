/*
 * Runs the two-picture explosion against the cue clock, drawing into back_buffer and fading
 * through the DAC. The particles start from the state in particle_field, which must be built
 * beforehand and is changed by every step, so a second run would need it rebuilt. Waits and loops
 * also end when quit_requested is set.
 */
#include "effects2d/explosion.h"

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

// Both pictures must be whole 320x200 frames (the data checks make sure of it).
bool frame_picture(const large_picture& p) {
    return p.pixels != nullptr && p.width == frame_width && p.height == frame_height;
}

// Returns at once if the stage has already been reached.
void wait_for_stage(int32_t stage) {
    while (quit_requested == 0 && cue0_count < stage) poll_escape();
}

}  // namespace

void move_particles(const uint8_t* picture, uint8_t* frame) {
    for (int32_t i = 0; i < frame_width; ++i) {
        for (int32_t j = 0; j < frame_height; ++j) {
            particle_cell& p = particle_field[i * frame_height + j];
            // Unsigned addition wraps where signed overflow would be undefined; cells keep moving
            // after they leave the frame.
            p.x = static_cast<int32_t>(static_cast<uint32_t>(p.x) + static_cast<uint32_t>(p.vx));
            p.y = static_cast<int32_t>(static_cast<uint32_t>(p.y) + static_cast<uint32_t>(p.vy));
            // The shift rounds down, so x = -1 gives column -1 and is rejected; dividing by 64
            // would give 0 and plot it at the edge.
            const int32_t px = p.x >> 6;
            const int32_t py = p.y >> 6;
            if (px >= 0 && px < frame_width && py >= 0 && py < frame_height)
                frame[py * frame_width + px] = picture[j * frame_width + i];
        }
    }
}

void move_particles_unseen() {
    for (particle_cell& p : particle_field) {
        p.x = static_cast<int32_t>(static_cast<uint32_t>(p.x) + static_cast<uint32_t>(p.vx));
        p.y = static_cast<int32_t>(static_cast<uint32_t>(p.y) + static_cast<uint32_t>(p.vy));
    }
}

void run_picture_explosion() {
    const large_picture& first = large_pictures[0];
    const large_picture& second = large_pictures[1];
    // If either picture is unusable, the part keeps its timing but shows blank frames.
    const bool drawable = frame_picture(first) && frame_picture(second);

    dac_write_start(0);
    // With every colour white, the first picture can be presented before the fade reveals it.
    for (int i = 0; i < 768; ++i) dac_write_byte(63);
    mark_tick = 0;
    if (drawable)
        copy_frame(first.pixels, back_buffer);
    else
        clear_frame(back_buffer);
    present_frame(back_buffer);
    tick_count = 0;
    mark_tick = 0;

    // Fade in while the clock's stage-12 rule raises mark_tick; leaving once the
    // stage has passed keeps a short stage 12 from holding the show.
    while (quit_requested == 0 && cue0_count <= 12) {
        // One copy serves both the test and the fade, as the clock may change mark_tick between
        // them.
        const int32_t level = mark_tick;
        if (level > 256) break;
        poll_escape();
        fade_to_white(level, first.palette);
    }
    wait_for_stage(part_rules[3].wait[0].count);
    if (quit_requested != 0) return;

    // The all-white palette hides the swap to the second picture.
    fade_to_white(0, first.palette);
    wait_vretrace();
    wait_vretrace();
    present_frame(drawable ? second.pixels : back_buffer);
    fade_to_white(256, first.palette);
    wait_for_stage(part_rules[3].wait[1].count);

    mark_tick = 0;
    while (quit_requested == 0 && cue0_count < part_end_count(4)) {
        poll_escape();
        const bool unseen = drawing_unseen();
        if (!unseen) clear_frame(back_buffer);
        // mark_tick now counts passes of this loop, starting at 1.
        const int32_t frames = mark_tick + 1;
        mark_tick = frames;
        // Pass 1 fades to level 240 and pass 31 to 0; later passes leave the DAC black. Unseen
        // passes fade too, so the palette stays in step.
        if (frames < 32) fade_to_black(248 - 8 * frames, second.palette, 0);
        if (drawable && unseen)
            move_particles_unseen();
        else if (drawable)
            move_particles(second.pixels, back_buffer);
        present_frame(back_buffer, unseen);
    }
}

}  // namespace tarni
