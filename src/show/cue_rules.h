// The show's cue rules in one table: the fifteen parts in order, what each waits for
// (a count of one sync value), and how long its fades and moves need between two
// cues. The part sequence and the logos end their loops by this table, and the cue
// timeline check (cue_timeline.h) and the creator's manual read the same table, so
// the check cannot say something the show does not do.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace tarni {

// A wait: the part shows `doing` until the count of sync value `cue` reaches `count`.
// Sync value 0 counts the stages.
struct cue_wait {
    uint8_t cue = 0;
    int32_t count = 0;
    const char* doing = "";
};

struct part_rule {
    const char* name;
    int waits;                     // entries used in `wait`; the last one ends the part
    std::array<cue_wait, 4> wait;  // in the order the part runs them
    const char* other_cues;        // what the part does with the cues it does not wait for
};

constexpr int part_count = 15;
constexpr int show_end_stage = 34;  // the part sequence returns when stage 34 begins

// Part p (1-15) is part_rules[p - 1].
extern const std::array<part_rule, part_count> part_rules;

// The count that ends part p (1-15) and the sync value it counts.
int32_t part_end_count(int part);
uint8_t part_end_cue(int part);

// A need: from the `from_count`-th event of `from_cue` to the `to_count`-th of
// `to_cue`, the part needs `ticks` ticks of the 70 Hz clock (0: known only from the
// data set, see credit_scroll_need).
struct cue_need {
    uint8_t from_cue;
    int32_t from_count;
    uint8_t to_cue;
    int32_t to_count;
    int32_t ticks;
    const char* what;
};
extern const std::array<cue_need, 10> cue_needs;

// The stages a part may still be running in by the sequence's order: its last stage
// is one before the count that ends it, or, for a part ended by another cue, the last
// stage of the next part that a stage ends. -1 for parts 1-15 never.
int32_t part_last_stage(int part);

// The part the sequence runs now (1-15; 0 before the first, 16 once it has returned).
extern int32_t running_part;

// Sync value 0-7 as a tracker writes it ("W01"), and "W01 #5" for its 5th event.
// The clock's count of cue now (cue0_count ... cue7_count); -1 for a cue it does not count.
int32_t cue_count_now(uint8_t cue);
std::string cue_name(uint8_t cue);
std::string cue_event_name(uint8_t cue, int32_t count);
// "part 2 (logo two)".
std::string part_label(int part);

// The show's place now, for messages: "" once the show has ended, else
// "part 2 (logo two), which waits for W01 #5 (4 so far)".
std::string show_place();
// "" or, when the show at `stage` still runs a part whose stages are over (its cue
// has not come), what it shows instead.
std::string stage_misfit(int32_t stage);

}  // namespace tarni
