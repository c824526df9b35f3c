// The music sync clock's values: written by sync_clock in the timer context
// (about 70 calls a second), read by the part loops on the main thread.
#pragma once
#include <cstdint>

#include "show/shared.h"

namespace tarni {

extern shared_i32 tick_count;
extern shared_i32 cue0_count;  // the stage number
extern shared_i32 cue1_count;
extern shared_i32 cue2_count;
extern shared_i32 cue3_count;
extern shared_i32 cue5_count;
extern shared_i32 cue5_phase;
extern shared_i32 cue7_count;
extern shared_i32 mark_tick;
extern shared_i32 event_ramp;
extern shared_i32 finale_mark_tick;
extern shared_i32 stage15_ticks;
extern shared_i32 stage17_ramp;
extern shared_i32 stage18_ramp;
extern shared_i32 scene_time;
extern shared_i32 scene_time_excess;
extern shared_i32 stage26_ramp;
extern shared_i32 finale_ticks;
extern shared_i32 finale_fade;
extern shared_i32 cue7_fade;

// One tick of the clock; installed with kit_add_timer(sync_clock, 17045).
void sync_clock();

// Every clock value back to its start value (tests and repeated runs in one process).
void reset_clock_values();

}  // namespace tarni
