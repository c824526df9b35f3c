/*
 * Defines the counters and ramps that the sync clock and the part loops share, and sets them back
 * together between runs.
 */
#include <initializer_list>

#include "musickit/kit.h"
#include "show/clock.h"

namespace tarni {

shared_i32 tick_count;
shared_i32 cue0_count;
shared_i32 cue1_count;
shared_i32 cue2_count;
shared_i32 cue3_count;
shared_i32 cue5_count;
shared_i32 cue5_phase;
shared_i32 cue7_count;
shared_i32 mark_tick;
shared_i32 event_ramp;
shared_i32 finale_mark_tick;
shared_i32 stage15_ticks;
shared_i32 stage17_ramp;
shared_i32 stage18_ramp;
shared_i32 scene_time;
shared_i32 scene_time_excess;
shared_i32 stage26_ramp;
shared_i32 finale_ticks;
shared_i32 finale_fade;
shared_i32 cue7_fade;

// A clock value added above must join this list too, or it carries over into the next run.
void reset_clock_values() {
    for (shared_i32* v :
         {&tick_count,        &cue0_count,    &cue1_count,   &cue2_count,   &cue3_count,
          &cue5_count,        &cue5_phase,    &cue7_count,   &mark_tick,    &event_ramp,
          &finale_mark_tick,  &stage15_ticks, &stage17_ramp, &stage18_ramp, &scene_time,
          &scene_time_excess, &stage26_ramp,  &finale_ticks, &finale_fade,  &cue7_fade})
        v->store(0);
    // Not 0, which is itself a sync value, the one that counts stages.
    sync_byte = 255;
}

}  // namespace tarni
