// The frame log: one line per refresh, "frame time_ms mode cue0 cue1 cue2 cue3 cue5
// cue7 hash", then the columns a host adds (a window run's sound_ms screen_ms, which
// wait a few refreshes for their picture's screen time) and, in real time, late_ms.
#pragma once
#include <cstdint>
#include <string>

#include "vpc/internal.h"

namespace vpc::detail {

// Opens `path` (made if missing) without touching what it holds yet; false (and
// frame_log_error() says why) when it cannot. real_time: a window or headless run,
// whose lines carry late_ms and the host's columns (if it gave any).
bool frame_log_open(const std::string& path, bool real_time);
// At the first refresh written: empties the file and writes the header. Until then an
// earlier log under the name is as it was.
bool frame_log_begin();
// Closes a log that never began; removes the file if this run made it.
void frame_log_abandon();
bool frame_log_is_open();
bool frame_log_began();
// The line of refresh k (start time t_ns) showing `frame` (whose hash is `hash`). False
// once a write has failed: nothing more is written, and frame_log_error() says why.
bool frame_log_write(uint64_t k, uint64_t t_ns, const visible_frame& frame, uint64_t hash,
                     const int32_t fields[6]);
// A line of its own between the refreshes ("# jump to stage 12"), in its place.
void frame_log_note(const std::string& text);
// Writes the lines still held and closes the log; false if a write or the close failed.
bool frame_log_close();
// "cannot write PATH: reason" after a failure, "" before.
std::string frame_log_error();

// Cuts the frame log at `path` after the line of refresh `last` (and after its last
// whole line in any case). Returns the refresh of the last line kept, -1 when only the
// header is left, or -2 when not even the header is whole (or the file cannot be cut).
int64_t frame_log_cut(const std::string& path, int64_t last);

}  // namespace vpc::detail
