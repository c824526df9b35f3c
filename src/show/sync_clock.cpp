// The music sync clock: one call per timer tick (about 70 a second), in the timer
// context. It consumes at most one pending sync event and advances the ramps.
#include "musickit/kit.h"
#include "show/clock.h"

namespace tarni {
namespace {

// Signed 32-bit arithmetic that wraps like the original machine's registers
// instead of overflowing: (a - b) * k, computed modulo 2^32.
int32_t wrap_sub_mul(int32_t a, int32_t b, int32_t k) {
    uint32_t d = static_cast<uint32_t>(a) - static_cast<uint32_t>(b);
    return static_cast<int32_t>(d * static_cast<uint32_t>(k));
}

int32_t wrap_mul(int32_t a, int32_t k) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(k));
}

// Step 2: handles the value in sync_byte, if it is one the show listens to.
void consume_sync_event(int32_t tick) {
    switch (sync_byte.load()) {
        case 0: {
            sync_byte = 255;
            int32_t stage = ++cue0_count;
            if (stage == 17) mark_tick = tick;
            if (stage == 32 || stage == 33) finale_mark_tick = tick;
            break;
        }
        case 1:
            sync_byte = 255;
            ++cue1_count;
            break;
        case 2:
            sync_byte = 255;
            event_ramp = 0;
            mark_tick = tick;
            ++cue2_count;
            break;
        case 3:
            sync_byte = 255;
            ++cue3_count;
            break;
        case 5:
            sync_byte = 255;
            cue5_phase = ++cue5_count & 3;
            break;
        case 7:
            sync_byte = 255;
            ++cue7_count;
            break;
        default:  // 4, 6, 8..254 stay pending; 255 is no event
            break;
    }
}

// Step 3: the ramps, tested in order on every call.
void advance_ramps(int32_t tick) {
    const int32_t stage = cue0_count;
    if (cue2_count == 1) {
        int32_t v = wrap_sub_mul(tick, mark_tick, 255) / 140;
        event_ramp = v > 255 ? 255 : v;
    }
    if (stage == 12) mark_tick = wrap_mul(tick, 2);
    if (stage == 15) stage15_ticks += 1;
    if (stage == 17) stage17_ramp = wrap_sub_mul(tick, mark_tick, 2560) / 1052;
    if (stage == 18) stage18_ramp += 2;
    if (stage >= 19 && stage <= 21) {
        if ((scene_time += 13) > 10240) scene_time_excess += 13;
    }
    if (stage == 26) stage26_ramp += 4;
    if (stage >= 30) finale_ticks += 1;
    if (stage > 30) event_ramp += 1;
    if (stage == 32) finale_fade = wrap_sub_mul(tick, finale_mark_tick, 256) / 210;
    if (stage == 33) finale_fade = wrap_sub_mul(tick, finale_mark_tick, 63) / 180;
    if (cue7_count == 2) cue7_fade += 3;
}

}  // namespace

void sync_clock() {
    const int32_t tick = ++tick_count;
    consume_sync_event(tick);
    advance_ramps(tick);
}

}  // namespace tarni
