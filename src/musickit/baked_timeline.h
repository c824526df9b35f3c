// The soundtrack's row timeline baked by the native program for the web page: every
// row the player plays (its first sample, position, sync value, instruments) in a small
// text file, tarni.timeline, beside the baked audio. The web kit replays it instead of
// running a module player, so the cues fall on exactly the samples of a native run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "musickit/kit_offline.h"

namespace tarni {

struct baked_timeline {
    int rate = 44100;
    int channels = 2;
    uint64_t samples = 0;             // length of the baked audio, in frames
    uint64_t module_size = 0;         // the module it was baked from (size and hash),
    uint64_t module_hash = 0;         // so a changed tarni.XM is noticed
    std::vector<kit_row_event> rows;  // sample order; `sample` counts from the module start
};

constexpr const char* baked_timeline_name = "tarni.timeline";

// 64-bit FNV-1a of the module file (identifies what a timeline was baked from).
uint64_t module_fingerprint(const uint8_t* data, size_t size);

// The file's text, and its parser. parse_baked_timeline checks every field and
// returns "" or the problem with its line number ("line 12: row before the previous").
std::string format_baked_timeline(const baked_timeline& t);
std::string parse_baked_timeline(const std::string& text, baked_timeline& out);

}  // namespace tarni
