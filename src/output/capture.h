// The run's captures: the frame log, PNG frames, the video, the WAV of an offline render
// and the progress line, fed refresh by refresh (the end policy decides which count).
#pragma once
#include <cstdint>

namespace vpc::detail {

// Sets up what the options ask for (nothing is written yet); call once at start.
void capture_start();
// Makes the outputs capture_start set up: see vpc::start_outputs.
void capture_prepare_outputs();
// Refresh k has been taken (a listener of the virtual PC): the end policy first, then
// the frame log, PNG and video; t_ns is the refresh's start.
void capture_refresh(uint64_t k, uint64_t t_ns);
// A jump restarted the show's timeline (a listener of the virtual PC): the frame log
// notes it, and the sound that follows starts as a --start-stage run's does.
void capture_timeline_restarted(int32_t stage);
// Whether anything takes the refreshes as they come (a frame log or a render).
bool capture_active();
// Closes every output (the video is muxed, the WAV's header written).
void capture_finish();

}  // namespace vpc::detail
