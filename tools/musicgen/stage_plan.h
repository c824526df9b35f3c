// The soundtrack's cue sheet: where every sync command of tarni.XM sits, and so when
// every stage of the show starts. The composition is arranged around this table.
//
// Timing: speed 8 at 175 BPM. An XM tick is 2.5 / 175 s = 1/70 s, the rate of the
// show's sync clock, so one row is exactly 8 clock ticks and one bar (16 rows, one
// pattern) 128 ticks, about 1.83 s. Every pattern of the module is one bar, so the
// order position of an event is its bar number and its row is the row in that bar.
//
// Times below are in ticks of the 70 Hz clock from the start of the module. The clock
// (about 70.002 Hz) drifts from the module by under one tick in the whole show.
//
// For the data set generator (tools/datagen):
//  - the flare tunnel (stages 19-21) runs stage_ticks(19..21) = 2,048 ticks, so its
//    eye path is evaluated up to path time 13 * 2,048 / 2 = 13,312 (52 segments);
//  - the ellipsoid (stage 26) runs 1,024 ticks: path time up to 4,096 (16 segments);
//  - the metaballs: stage 17 runs 512 ticks (stage17_ramp up to 1,246), stage 18 512
//    ticks (stage18_ramp up to 1,024);
//  - the warped tunnel (stage 29) runs 1,280 ticks, about 1,280 frames at 70 Hz
//    (path_kt time up to 1,284 with the look-ahead);
//  - the credit scroll: stage 31 is sized from the credit picture heights that the
//    data set generator publishes in tools/datagen/credit_layout.h.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "../datagen/credit_layout.h"

namespace musicgen {

constexpr int rows_per_bar = 16;
constexpr int ticks_per_row = 8;  // the module's speed
constexpr int module_bpm = 175;   // 175 * 2 / 5 = 70 ticks per second
constexpr int ticks_per_bar = rows_per_bar * ticks_per_row;

// Credit scroll. The closing still stops scrolling at t - 242 rows, t being half the
// height of sprite picture 30 plus its y, which the credit layout puts at 1,085 rows
// below the sum of the heights of pictures 8..27. The scroll starts with stage 31 and
// moves one row per tick, so it needs credit rows + 843 ticks.
constexpr int credit_heights_sum = datagen::credit_rows();   // sprite pictures 8..27
constexpr int closing_height = datagen::credit_heights[20];  // sprite picture 30
constexpr int credit_scroll_rows = credit_heights_sum + (closing_height >> 1) + 1085 - 242;
// Stage 31 lasts whole bars, with at least this hold after the scroll has stopped.
constexpr int credit_hold_ticks = 64;
constexpr int stage31_bars =
    (credit_scroll_rows + credit_hold_ticks + ticks_per_bar - 1) / ticks_per_bar;

// One sync command: effect W with `value` at the first tick of (bar, row).
struct sync_event {
    int bar;  // = order position
    int row;  // 0..15
    uint8_t value;
};

// Length of every stage in rows, stage 0 (from the start of the module to the first
// W00) to stage 33 (ended by the last W00, which starts stage 34 and ends the show).
constexpr std::array<int, 34> stage_rows = {
    16,           // 0: silence to intro
    48,      64,  // 1, 2: the two logos
    16,      16,
    48,      16,
    16,      48,
    16,      16,
    48,  // 3-11: sprites pop in and melt
    32,      32,
    32,           // 12-14: explosion
    24 * 16,      // 15: the plasma section
    32,           // 16: first still (shown from the 7th W02)
    64,      64,  // 17, 18: metaballs
    96,      128,
    32,           // 19-21: flare tunnel
    32,      32,  // 22, 23: second still
    64,      64,  // 24, 25: light-mapped objects
    128,          // 26: ellipsoid
    64,      64,  // 27, 28: bump-mapped objects
    160,          // 29: warped tunnel
    16,      stage31_bars * 16,
    32,      24,  // 30-33: finale
};

// First row of stage s (s = 0..34); stage 34 starts with the last W00.
constexpr int stage_start_row(int s) {
    int r = 0;
    for (int i = 0; i < s; ++i) r += stage_rows[std::size_t(i)];
    return r;
}
constexpr int stage_start_tick(int s) {
    return stage_start_row(s) * ticks_per_row;
}
constexpr int stage_ticks(int s) {
    return stage_rows[std::size_t(s)] * ticks_per_row;
}

// Sync events other than W00, as (stage, row from the stage's start, value).
struct stage_event {
    int stage;
    int row;
    uint8_t value;
};

constexpr stage_event secondary_events[] = {
    // Logo one: unfolds 150 ticks, stands, folds 78 ticks before W00.
    {1, 20, 1},
    {1, 36, 1},
    // Logo two: unfolds 117 ticks, stands, folds 156 ticks.
    {2, 16, 1},
    {2, 42, 1},
    {2, 62, 1},
    // Plasma section (bars from the stage start): fade-in 2 bars; remap on at 4, 6
    // (stays), off at 7.75; fade out at 8; black; back at 10; remap 12-14; the two
    // shaking pictures at 16 and 18; plasma back at 20, remap at 21, off at 22; the
    // 7th W02 at 23 ends the section (first still).
    {15, 4 * 16, 3},
    {15, 6 * 16, 3},
    {15, 7 * 16 + 12, 3},
    {15, 8 * 16, 2},
    {15, 9 * 16 + 8, 2},
    {15, 10 * 16, 2},
    {15, 12 * 16, 3},
    {15, 14 * 16, 3},
    {15, 16 * 16, 2},
    {15, 18 * 16, 2},
    {15, 20 * 16, 2},
    {15, 21 * 16, 3},
    {15, 22 * 16, 3},
    {15, 23 * 16, 2},
    // Light-mapped objects: a flash and the next object every two bars.
    {24, 32, 5},
    {25, 1, 5},
    {25, 32, 5},
    // Bump-mapped objects: the same rhythm.
    {27, 32, 5},
    {28, 1, 5},
    {28, 32, 5},
    // Warped tunnel: the flares pull ahead, then the fade (86 ticks) before stage 30.
    {29, 128, 7},
    {29, 144, 7},
};

constexpr int secondary_count = int(sizeof(secondary_events) / sizeof(secondary_events[0]));
constexpr int sync_event_count = 34 + secondary_count;  // 34 W00 events and the rest

// Every sync event of the module in time order: the W00 that starts each stage 1..34
// and the secondary events.
constexpr std::array<sync_event, sync_event_count> sync_events() {
    std::array<sync_event, sync_event_count> out{};
    int n = 0;
    for (int s = 1; s <= 34; ++s) {
        const int r = stage_start_row(s);
        out[std::size_t(n++)] = {r / rows_per_bar, r % rows_per_bar, 0};
    }
    for (const stage_event& e : secondary_events) {
        const int r = stage_start_row(e.stage) + e.row;
        out[std::size_t(n++)] = {r / rows_per_bar, r % rows_per_bar, e.value};
    }
    for (std::size_t i = 1; i < out.size(); ++i)  // insertion sort by position
        for (std::size_t j = i; j > 0; --j) {
            const sync_event& a = out[j - 1];
            const sync_event& b = out[j];
            if (a.bar * rows_per_bar + a.row <= b.bar * rows_per_bar + b.row) break;
            const sync_event t = out[j - 1];
            out[j - 1] = out[j];
            out[j] = t;
        }
    return out;
}

// Row of the module where the show ends (the W00 that starts stage 34).
constexpr int show_end_row = stage_start_row(34);
constexpr int show_end_tick = show_end_row * ticks_per_row;
// The module: the bars up to the show's end and a bar and a half of tail.
constexpr int module_bars = show_end_row / rows_per_bar + 2;

}  // namespace musicgen
