// The frame log: one line per refresh, "frame time_ms mode cue0 cue1 cue2 cue3 cue5
// cue7 hash", then the columns a host adds (a window run's sound_ms screen_ms, which
// wait a few refreshes for their picture's screen time) and, in real time, late_ms.
#pragma once
#include <cstdint>
#include <string>

#include "vpc/internal.h"

namespace vpc::detail {

// Opens `path` and writes the header (fatal if it cannot). real_time: a window or
// headless run, whose lines carry late_ms and the host's columns (if it gave any).
void frame_log_open(const std::string& path, bool real_time);
bool frame_log_is_open();
// The line of refresh k (start time t_ns) showing `frame` (whose hash is `hash`).
void frame_log_write(uint64_t k, uint64_t t_ns, const visible_frame& frame, uint64_t hash,
                     const int32_t fields[6]);
// A line of its own between the refreshes ("# jump to stage 12"), in its place.
void frame_log_note(const std::string& text);
// Writes the lines still held and closes the log.
void frame_log_close();

}  // namespace vpc::detail
