// The show's time base: wall-clock time in a window or headless, a virtual clock in
// the offline renderer. Every wait of the show goes through here, so the virtual
// clock advances exactly when the show waits.
#pragma once
#include <cstdint>

namespace vpc {

// The refresh model, the same for the offline renderer, a headless run and the window:
// - A refresh shows video memory and the DAC as they stand at one point of its scan,
//   the middle of its visible lines (its sample point). A palette that holds for most
//   of the scan is seen; one undone within the blanking after a retrace is not.
// - A present never overwrites a frame that no refresh has shown yet: it first waits
//   for the retrace that follows that frame's sample point.
// - A present at a retrace (right after a retrace wait or a present's own wait, with
//   no other wait between, before that refresh's sample point) lets the show go on at
//   once. Any other present (a loop that presents without a retrace wait) holds the
//   show until the retrace after its frame has been shown: such loops took that long
//   to draw on the original machines, and so each frame is shown once, with the
//   palette written for it, and the loop stays in step with the retrace.

// Show time in nanoseconds since the clock was started.
uint64_t now_ns();
bool clock_is_virtual();
void use_virtual_clock(bool on);  // before the show starts
// Whether the clock stays virtual through a seek's end (use_virtual_clock(true)).
bool clock_stays_virtual();

// Sleeps (real time) or advances virtual time to t. Earlier times return at once.
void wait_until_ns(uint64_t t);

// Called on the main thread each time virtual time advances, with the new time and
// before any refresh at that time is captured. The music kit renders its audio and
// runs the timer callbacks and row events up to that time from here, so sound,
// clock ticks and frames stay in lockstep. Only used with the virtual clock.
using time_advance_hook = void (*)(uint64_t now_ns);
void set_time_advance_hook(time_advance_hook hook);

// Seeking (--start-stage): the show runs on the virtual clock, unseen and silent,
// until its stage is reached; the clock then calls this hook once, still reading the
// virtual time reached (the music kit opens its sound device there, at exactly the
// sample the player has reached, or starts its wall clock at that time), and continues
// in real time from that time once it returns. Not called in the offline renderer,
// which stays virtual and starts writing at that stage. Outside a render, a clock made
// virtual by use_virtual_clock (the web page, which its music kit paces to the sound
// heard) stays virtual and calls the hook.
void set_seek_done_hook(void (*hook)());
// Real time without a sound device: the music kit's timer context runs on the show's
// thread. The clock calls this hook with the show time whenever the show waits,
// polls, presents or changes what is visible, and before each refresh it takes (with
// that refresh's sample time), once the time given by set_timer_quiet_until_ns has
// come. Null: the timer context has a thread of its own (or none runs).
void set_realtime_advance_hook(time_advance_hook hook);

// Real time: the music kit's timer context gives the show time before which it runs
// no timer callback or row event (0: not known). A keyboard poll whose wait would
// pass no such event and no refresh anything watches does not sleep; the time it
// would have slept is kept and waited for at the next wait, or before anything that
// a refresh boundary in that time would change (see poll_wait in vpc_internal.h).
void set_timer_quiet_until_ns(uint64_t t);

// Time between the last two presents (the viewer overlay's frame time).
uint64_t last_present_interval_ns();

// True while a seek is still running (captures and the audio sink hold back).
bool seeking();
// The stage the seek runs to (0 when no seek runs).
int32_t seek_stage();

}  // namespace vpc
