/*
 * Holds the rules that say which cue count ends each wait of each part, and answers questions
 * drawn from them. The part sequence takes its end counts from here, while the place and misfit
 * messages combine the table with running_part and the live clock counts. A part's position in the
 * table is its number less one, and its last used wait is the one that ends it, so the order of
 * rows and waits matters.
 */
#include "show/cue_rules.h"

#include <cstdio>

#include "show/clock.h"

namespace tarni {

// run_part_sequence must set this before it enters a part, since show_place and stage_misfit take
// the part from here, not from the clock.
int32_t running_part = 0;

// clang-format off
const std::array<part_rule, part_count> part_rules = {{
    {"logo one", 4,
     {{{0, 1, "black, waiting for the first stage"},
       {1, 1, "the logo unfolds (150 ticks)"},
       {1, 2, "the logo stands"},
       {0, 2, "the logo folds (78 ticks)"}}},
     "W01 #1 ends the unfold, W01 #2 starts the fold"},
    {"logo two", 3,
     {{{1, 3, "the logo unfolds (117 ticks)"},
       {1, 4, "the logo stands"},
       {1, 5, "the logo folds (156 ticks)"}}},
     "W01 #3 ends the unfold, W01 #4 starts the fold, W01 #5 ends the part"},
    {"picture sprites", 1, {{{0, 12, "the sprites pop in, shake and melt, stage by stage"}}}, ""},
    {"picture explosion", 3,
     {{{0, 13, "the first picture fades in"},
       {0, 14, "the second picture"},
       {0, 15, "the picture explodes"}}},
     ""},
    {"plasma section", 1, {{{2, 7, "the plasma"}}},
     "fades in over 256 ticks of stage 15; W02 #1 fades it out (140 ticks), #3 brings it "
     "back, #4 and #5 show sprite pictures 28 and 29 shaking, #6 brings the plasma back, "
     "#7 ends the part; W03 #1, #2, #4, #6 show it through the offset map, #3, #5, #7 "
     "and on without it; instruments 28, 12, 30, 11 on channels 0-3 shake it and change "
     "its colours"},
    {"first still", 1, {{{0, 17, "the first 640x480 still"}}}, ""},
    {"metaballs", 1, {{{0, 18, "the metaballs"}}}, ""},
    {"metaball warp", 1, {{{0, 19, "the metaballs over the heat picture"}}}, ""},
    {"flare tunnel", 1, {{{0, 22, "the flare tunnel"}}}, ""},
    {"second still", 1, {{{0, 24, "the second 640x480 still"}}}, ""},
    {"light-mapped objects", 1, {{{0, 26, "the light-mapped objects"}}},
     "each W05: a white flash, the window moves, the next of the four objects"},
    {"ellipsoid", 1, {{{0, 27, "the ellipsoid room"}}}, ""},
    {"bump-mapped objects", 1, {{{0, 29, "the bump-mapped objects"}}},
     "each W05: the next of the four objects (count modulo 4)"},
    {"warped tunnel", 1, {{{0, 30, "the warped tunnel"}}},
     "W07 #1 pulls the flares ahead, W07 #2 fades to black (86 ticks)"},
    {"closing still", 1, {{{0, 34, "the closing still and the credits"}}},
     "stage 31 scrolls the credits, stage 32 fades the picture out (210 ticks), stage 33 "
     "fades the lettering out (180 ticks)"},
}};

// judge measures each span in ticks and skips a row whose first event never came or whose second
// came earlier. In the first row, stage 1 at tick 100 and W01 #1 at tick 220 leave 120 of the 150
// ticks needed, which gives a warning.
const std::array<cue_need, 10> cue_needs = {{
    {0, 1, 1, 1, 150, "logo one unfolds in 150 ticks"},
    {1, 2, 0, 2, 78, "logo one folds in 78 ticks"},
    {0, 2, 1, 3, 117, "logo two unfolds in 117 ticks"},
    {1, 4, 1, 5, 156, "logo two folds in 156 ticks"},
    {0, 15, 0, 16, 256, "the plasma fades in over 256 ticks of stage 15"},
    {2, 1, 2, 2, 140, "the plasma fades out in 140 ticks after W02 #1"},
    {7, 2, 0, 30, 86, "the warped tunnel fades to black in 86 ticks after W07 #2"},
    {0, 31, 0, 32, 0, "the credits scroll to the closing picture in stage 31"},
    {0, 32, 0, 33, 210, "the closing still fades out in 210 ticks of stage 32"},
    {0, 33, 0, 34, 180, "the lettering fades out in 180 ticks of stage 33"},
}};
// clang-format on

int32_t part_end_count(int part) {
    const part_rule& p = part_rules[size_t(part - 1)];
    return p.wait[size_t(p.waits - 1)].count;
}

uint8_t part_end_cue(int part) {
    const part_rule& p = part_rules[size_t(part - 1)];
    return p.wait[size_t(p.waits - 1)].cue;
}

int32_t part_last_stage(int part) {
    // Searches forward from the part itself to the first part that a stage ends. Part 5 ends on
    // cue 2, so the search goes on to part 6, whose count 17 gives stage 16.
    for (int p = part; p <= part_count; ++p)
        if (part_end_cue(p) == 0) return part_end_count(p) - 1;
    return show_end_stage - 1;
}

std::string cue_name(uint8_t cue) {
    char text[8];
    std::snprintf(text, sizeof text, "W%02X", unsigned(cue));
    return text;
}

std::string cue_event_name(uint8_t cue, int32_t count) {
    return cue_name(cue) + " #" + std::to_string(count);
}

std::string part_label(int part) {
    if (part < 1 || part > part_count) return "no part";
    return "part " + std::to_string(part) + " (" + part_rules[size_t(part - 1)].name + ")";
}

int32_t cue_count_now(uint8_t cue) {
    switch (cue) {
        case 0:
            return cue0_count;
        case 1:
            return cue1_count;
        case 2:
            return cue2_count;
        case 3:
            return cue3_count;
        case 5:
            return cue5_count;
        case 7:
            return cue7_count;
        default:
            // Lower than any count in the table, so a wait on such a cue would never be met.
            return -1;
    }
}

namespace {

// The wait the running part is in: the first of its waits not yet met (counts only
// grow, so every earlier one has been met).
const cue_wait* current_wait() {
    if (running_part < 1 || running_part > part_count) return nullptr;
    const part_rule& p = part_rules[size_t(running_part - 1)];
    // With stage count 1 and W01 count 1, logo one has met its first two waits, so the third, W01
    // #2, is returned.
    for (int i = 0; i < p.waits; ++i)
        if (cue_count_now(p.wait[size_t(i)].cue) < p.wait[size_t(i)].count)
            return &p.wait[size_t(i)];
    // All waits can be met for a moment before the sequence moves on; the ending wait then stands
    // for the part.
    return &p.wait[size_t(p.waits - 1)];
}

}  // namespace

std::string show_place() {
    // Tested first because current_wait returns null both before part 1 and after the last; past
    // this line null can only mean start-up.
    if (running_part > part_count) return "";
    const cue_wait* w = current_wait();
    if (!w) return "start-up";
    return part_label(running_part) + ", which waits for " + cue_event_name(w->cue, w->count) +
           " (" + std::to_string(cue_count_now(w->cue)) + " so far)";
}

std::string stage_misfit(int32_t stage) {
    if (running_part < 1 || running_part > part_count) return "";
    // The plasma still running at stage 16 is within the order; at stage 17 it gets a message.
    if (stage <= part_last_stage(running_part)) return "";
    return "at stage " + std::to_string(stage) + " the show still runs " + show_place() +
           ": the frames show " + part_rules[size_t(running_part - 1)].name + ", not stage " +
           std::to_string(stage);
}

}  // namespace tarni
