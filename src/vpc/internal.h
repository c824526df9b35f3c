// Internals shared by the virtual PC's own files (not for the show's code).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "vpc/vpc.h"

namespace vpc::detail {

// True once fatal() has begun: the clean-up it runs abandons work instead of finishing it.
bool fatal_in_progress();
// Bumped on every change to what is visible (video memory, DAC, mode).
uint64_t visible_generation();
void mark_visible_changed();
// The next refresh runs at 59.94 Hz (640x480) or 70.086 Hz (the other modes).
void set_refresh_rate_for_mode(bool sixty_hz);
// Back to time 0, refresh 0 (tests).
void reset_clock_for_tests();
// Keyboard port back to 0 and the quit request cleared (tests).
void reset_keyboard_for_tests();
// Real time: the time spent paused is taken out of the show's clock.
void add_paused_ns(uint64_t ns);
// Starts a seek to the given stage (see clock.h), reading the stage from stage_now.
void start_seek(int32_t stage, int32_t (*stage_now)());
// A jump: the video card as the program started (text mode, its memory and DAC zero).
void reset_video();
// A jump begins: the refreshes whose sample point has passed are taken from the show as
// it stands, and none more of this timeline (see vpc::end_timeline).
void end_timeline();
// A jump: the timeline back to time 0 and refresh 0 (the run's numbering goes on), and
// a seek to `stage` (0 too: it ends at the first wait), publishing no refresh until it
// ends.
void restart_clock(int32_t stage);
// Step while paused (jump.h): the show runs on to its next refresh, on the virtual
// clock from the show time it stood at (a real-time run goes back to real time with
// that refresh taken, still paused); the step hook mutes the music until then.
void start_step();
bool stepping();
// The stage the show has reached, as the seek reads it (0 without a stage reader).
int32_t seek_stage_now();

// Refresh timing: the start time (ns) of refresh k, the index of the last refresh
// that has started at or before t, and the sample point of refresh k (the middle of
// its visible scan: the refresh shows video memory and DAC as they stand there; the
// refresh model is described in clock.h).
uint64_t refresh_start_ns(uint64_t k);
uint64_t refresh_index_at(uint64_t t_ns);
uint64_t refresh_sample_ns(uint64_t k);
// Real time: takes every refresh whose sample point has passed (frame log, --until,
// the window's picture) from the state now, which is still the state at those sample
// points as long as it is called before anything visible changes.
void sample_due_refreshes();
// While a refresh is being taken in real time: how far past its sample point the show
// got to it, when that point passed outside a wait (0: on time, as offline).
uint64_t refresh_late_ns();
// Tests: called with each refresh k as it is taken, while the state is the one the
// refresh shows (nullptr: none).
void set_refresh_observer(std::function<void(uint64_t k)> observer);
// Called just before video memory, the DAC or the mode change (real time: the
// refreshes whose sample point has passed are taken first).
void before_visible_change();

// A keyboard poll's wait of `ns`. In virtual time a plain wait. In real time it
// sleeps only when the span holds a timer event (the counters the show reads next may
// change) or, with refreshes watched, a sample point; otherwise the show goes on at
// once and the span is owed: what the show reads or does next is the same as after
// the sleep, as long as no refresh boundary lies in the owed time, and
// settle_owed_time sleeps it out before anything that a boundary would change.
void poll_wait(uint64_t ns);
// Before a present, a DAC or mode change, a retrace wait or a status read: sleeps out
// owed poll time that holds a refresh start, retrace end or sample point.
void settle_owed_time();

// Real-time housekeeping, called from every poll and wait: window events,
// captures of refreshes that have passed, window redraw.
void service_realtime();

// The show's frame-log fields now (cue0 cue1 cue2 cue3 cue5 cue7, as set_frame_fields
// gave them); false if none.
bool read_frame_fields(int32_t out[6]);

// 64-bit hash of a byte string; chained hashes pass the previous one as the seed.
uint64_t hash64(const uint8_t* data, size_t size, uint64_t seed = 0);

// The visible screen as the show left it, before any colour conversion: what the
// frame log hashes and what PNG and video frames are made from. The indices point
// into video memory (a block of zeros in text mode), so the snapshot holds only
// until the show next draws, presents or changes the mode; a copy of the indices and
// the palette is the whole frame.
struct visible_frame {
    video_mode mode = video_mode::text;
    int width = 320, height = 200;
    const uint8_t* indices = nullptr;  // width * height palette indices
    uint8_t palette[768] = {};         // the DAC as 8-bit RGB (all black in text mode)
};
void visible_snapshot(visible_frame& f);
// The frame log's hash of a frame: its mode, palette and indices.
uint64_t frame_hash(const visible_frame& f);
// The frame through its palette: width * height * 3 bytes of RGB.
void frame_rgb(const visible_frame& f, uint8_t* rgb);

}  // namespace vpc::detail
