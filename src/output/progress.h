// The progress of an offline render on stderr (and the time format it and the video
// export share).
#pragma once
#include <cstdint>
#include <string>

namespace vpc::detail {

// At the render's start: whether stderr is a terminal (one line rewritten a few times
// a second) or not (a line at the start, at every tenth of the way and at the end).
void progress_start(bool tty);
// Where the music is expected to end (show time), for the percentage.
void progress_set_music_end(uint64_t end_ns);
// Refresh k at show time t has been written to `out`; `first` for the first one.
void progress_refresh(const std::string& out, uint64_t k, uint64_t t, bool first, int stage);
// A seek runs ahead unseen: on a terminal, how far it has got.
void progress_seek(uint64_t t, int target_stage, int stage);
// Ends a terminal line left open (before any other message).
void progress_end_line();
// The closing line: how much show was rendered, how fast.
void progress_final(uint64_t last_k, uint64_t last_t);
// "12:34.5" (tenths) or "12:34" for a time in seconds.
std::string clock_text(double s, bool tenths);

}  // namespace vpc::detail
