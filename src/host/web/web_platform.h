// The web platform layer's own calls (src/host/web): the page's playback clock and
// Web Audio output, used by the web music kit. The display device, DAC, keyboard port
// and show clock are the virtual PC's as everywhere (vpc.h, clock.h).
//
// On the web the show always runs on the virtual clock, exactly as in the offline
// renderer, so its frames are the native render's refresh for refresh. In the browser
// the music kit paces that clock to the playback clock (pace_until): each wait of the
// show yields to the browser until the soundtrack has been heard up to that instant.
#pragma once
#include <cstdint>

namespace vpc::web {

// True inside a web page (false in the node runner).
bool in_browser();
// True when the page has Web Audio and holds the decoded soundtrack.
bool sound_available();

// Starts the playback clock at 0 (and, with sound, the soundtrack from its sample
// `from_sample` at `rate` samples a second: where a seek or a jump has brought the
// module); pauses and resumes it; stops it.
void playback_start(bool with_sound, uint64_t from_sample, int rate);
void playback_pause(bool paused);
void playback_stop();
// The playback clock: ns of soundtrack heard since playback_start (the sample at the
// speaker, the output latency taken off); without sound, real time since the start.
// Never decreases; stands still while paused.
uint64_t playback_ns();

// Yields to the browser until playback_ns() >= t, meanwhile reading the keys, drawing
// the canvas and holding while paused (Space, a hidden tab).
void pace_until(uint64_t t);
// A seek (a jump, or ?stage=N) runs unpaced, as fast as it can: now and then it lets
// the browser breathe, reads the keys and shows where the jump goes.
void keep_alive();

}  // namespace vpc::web
