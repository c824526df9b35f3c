// Test helper: writes small XM modules (header, patterns, tiny square-wave instruments)
// so the music kit's tests build exactly the module they need.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarni_test {

struct xm_cell {
    uint8_t note = 0;  // 1..96, 97 key off, 0 none
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t effect = 0;  // 0..35 (W = 32, E = 14, B = 11, D = 13)
    uint8_t param = 0;
};

struct xm_pattern {
    int rows = 64;
    int channels = 4;
    std::vector<xm_cell> cells;  // rows * channels, row-major
    xm_cell& at(int row, int channel) { return cells[size_t(row) * channels + channel]; }
};

xm_pattern make_pattern(int rows, int channels);

struct xm_song {
    int channels = 4;
    int speed = 6;
    int bpm = 125;
    int restart = 0;
    std::vector<uint8_t> order{0};
    std::vector<xm_pattern> patterns;
    int instruments = 2;  // instrument i is a looped square wave with a period of 8 * (i + 1)
    // Writes every cell in the 5-byte unpacked form (the other form is the packed one).
    bool unpacked = false;
};

std::vector<uint8_t> write_xm(const xm_song& song);

// A module whose channel 0 carries the given sync values (W xx), one every `gap` rows
// from row 4, at 10 ms a tick (speed 2, 250 BPM: 20 ms a row); channel 1 plays a note
// every 16 rows so there is sound. It ends 8 rows after its last value and loops.
std::vector<uint8_t> sync_module(const std::vector<uint8_t>& values, int gap);
// Every cue the part sequence waits for, in order, ending the show.
std::vector<uint8_t> all_stage_cues();

// Offsets of interest in a written module: where the first pattern header starts.
constexpr size_t xm_first_pattern_offset = 60 + 276;

}  // namespace tarni_test
