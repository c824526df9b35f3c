// Picture and sound together at the screen. A cue reaches the picture some 20 ms
// after its row is heard (the clock's next tick, the part's next frame, the next
// refresh), and the window adds its own present latency. In a window run the sound
// is delayed by that lag as measured on the run itself (see av_delay.h: each cue's
// lag split at the poll that first read its counter) or by --audio-delay MS. The
// show's timeline and frames stay as they are: only when the sound is heard moves.
#pragma once
#include <cstdint>
#include <string>

namespace vpc {

// Music kit (timer context): a row carrying sync value `value` was heard, before any
// delay, at show time `show_ns`.
void av_note_sync_heard(int value, uint64_t show_ns);

namespace detail {

// At platform start: the sound delay to begin with, and whether it follows the
// measurements.
void av_start();
// Show's thread, as each keyboard poll in real time returns (the top of every part's
// loop, just before the part tests its counters).
void av_loop_top();
// Show's thread, just before anything visible changes (video memory, DAC, mode).
void av_visible_change();
// Show's thread, at each handover to the window: frame `serial`, the picture of
// refresh `refresh` (taken at its sample point).
void av_frame_handed(uint64_t serial, uint64_t refresh);
// Window thread: frame `serial` reached the screen at show time `show_ns`.
void av_frame_shown(uint64_t serial, uint64_t show_ns);
// Frame log of a window run: the two columns after the hash, "sound_ms screen_ms",
// for log line k (refresh k, whose picture the window was handed at its sample point);
// av_start hands them to the frame log when a window run writes one.
std::string av_log_columns(uint64_t k);
// End of a window run with a frame log: one line with the measured distribution.
void av_finish();

}  // namespace detail
}  // namespace vpc
