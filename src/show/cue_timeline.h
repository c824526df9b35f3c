// The cue timeline check: plays a module's rows through the music kit in virtual time,
// without sound or drawing, runs the show's own sync clock on them and follows the
// part sequence by the cue rules (cue_rules.h), so it knows when each stage and part
// starts, and whether the show can reach its end before the module ends or loops.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "show/cue_rules.h"

namespace tarni {

struct kit_module;

constexpr int32_t cue_ticks_per_second = 70;  // about: the clock's period is 17045 PIT counts

struct cue_event {
    uint8_t cue;    // the sync value
    int32_t count;  // its count after this event
    int32_t tick;   // clock tick that consumed it
};

struct cue_part_span {
    int32_t start = -1;  // tick the part began; -1 never
    int32_t end = -1;    // tick its last wait was met; -1 never
};

struct cue_timeline {
    std::array<int32_t, show_end_stage + 1> stage_start{};  // tick each stage began, -1 never
    std::array<cue_part_span, part_count> parts{};
    std::vector<cue_event> events;  // every event a counter took, in time order
    int32_t module_end = -1;        // tick at which the module ended or looped back
    bool module_loops = false;      // it looped back (else it stopped)
    int32_t show_end = -1;          // tick the last part ended; -1 it never does
    int stuck_part = 0;             // the part still running when the module ended
    cue_wait stuck_wait;            // ... and what it waits for
    std::vector<std::string> warnings;
    std::string failure;  // "" when the show reaches its end
};

// Follows `module` (loaded, not playing) from its start. credit_rows: how far the
// credits scroll in stage 31 (credit_scroll_rows of the data set), or -1 if unknown.
// Leaves the clock values reset and the kit stopped.
cue_timeline follow_cues(kit_module* module, int64_t credit_rows);

// "m:ss.cc" of a clock tick.
std::string cue_time(int32_t tick);

// The timeline as printed by tarni-data cues: one line per stage, then the warnings
// and the failure.
std::string cue_report(const cue_timeline& t);
// One line for tarni --check-data: what the timeline says in short ("OK" at its end).
std::string cue_summary(const cue_timeline& t);

}  // namespace tarni
