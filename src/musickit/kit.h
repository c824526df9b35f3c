// The music kit: what the show calls to play its module, and the player state it reads.
#pragma once
#include <cstdint>
#include <string>

#include "show/shared.h"

namespace tarni {

// kit_error: 0 = the last operation succeeded. After a failure the kit keeps a message
// naming the file or device and the problem; kit_print_error prints it once.
extern shared_word<uint32_t> kit_error;
constexpr uint32_t kit_ok = 0;
constexpr uint32_t kit_error_cancelled = 1;    // setup screen cancelled: end quietly
constexpr uint32_t kit_error_interrupted = 2;  // SIGINT/SIGTERM during the setup screen
constexpr uint32_t kit_error_device = 3;       // the sound device cannot be opened
constexpr uint32_t kit_error_module = 4;       // module missing, unreadable or refused
constexpr uint32_t kit_error_state = 5;        // a call out of order (no module loaded)

// The exit status for a kit error: 0 for a cancelled setup, 128 + the signal after an
// interrupt of the setup screen (130 for Ctrl+C), 1 for every failure.
int kit_exit_status(uint32_t error);

extern char kit_device_name[64];         // "SDL audio: <device>", "No sound", "Offline render"
extern shared_u8 sync_byte;              // 255 = no event; the kit never clears it
extern shared_u8 channel_instrument[4];  // current instrument of channels 0..3 (from 1)

struct kit_module;  // opaque module handle

// Prepares the player; on failure prints its own message and ends the program.
void kit_init();
// The setup menus (or --device / --render); the device is opened here. kit_error is
// kit_error_cancelled when the user backs out; device failures are printed here.
void kit_setup_screen();
// source 0: name is a file (a bare name is looked up in the data directory, a path
// containing '/' is used as given). The pan word is ignored
// (XM modules carry their own panning). Returns null and sets kit_error on failure.
kit_module* kit_load_module(uint32_t pan, int source, const char* name);
// Starts the module from its beginning on the chosen output (virtual time when the
// platform clock is virtual); channel_instrument all 0.
void kit_start_module(kit_module* module);
// After a silent run ahead in virtual time (the platform clock was virtual when the
// module started, without --render), continues the same timeline in real time on the
// chosen output from exactly the sample reached: the player, the timers and the
// sync state carry on. Call right after switching the platform clock to real time.
void kit_continue_in_real_time();
// Freezes (true) or resumes (false) the audio, the player and the timer together in
// the real-time modes; virtual time only moves when the show waits anyway.
void kit_pause(bool paused);
// A step while paused (true as it starts, false once its refresh is taken): the
// player, its rows and the timers go on with the show's time as it steps, and the
// sound of that time is not heard (offline it is written as silence, so the sound
// stays in place); resuming then plays on from exactly the sample reached.
void kit_step(bool stepping);
// Prints the message of the failure that set `error` on stderr (once; nothing for
// a cancel).
void kit_print_error(uint32_t error);
// The same message as text, without printing it (and it is then not printed again).
std::string kit_take_error_message(uint32_t error);
// Calls `callback` in the timer context whenever `period` counts of the 1,193,182 Hz
// timer have accumulated on the music's timeline (the excess carried). Callbacks run
// while a module plays, one at a time, never re-entered: offline and in real time on
// the show's thread, inside its waits, polls, presents and DAC writes (the platform
// clock runs what is due there), never while the show computes between them.
void kit_add_timer(void (*callback)(), uint32_t period);
// After return the callback is not running and is not called again.
void kit_remove_timer(void (*callback)());
// True once the playing module has been played to its end (it looped back to its
// restart position or stopped); false while nothing plays.
bool kit_module_ended();
// While the show runs ahead on the virtual clock (a seek): how many of the module's rows
// from now up to show time `until_ns` will write sync value `sync`. The player plays
// ahead to there for it, the same ticks in the same order as it would play them anyway,
// so nothing it plays changes (the web kit reads its baked rows). -1 when that is not
// known (no module playing on the virtual clock, the web page paced to its sound, past
// the baked pass): the caller must then take it that the value may come.
int32_t kit_sync_rows_ahead(uint64_t until_ns, int sync);
// kit_stop, kit_free_module and kit_remove_timer are safe in any state and idempotent.
void kit_stop();
void kit_free_module(kit_module* module);
// The show starting again from its beginning (a jump): stops `module` as kit_stop does
// but keeps it, its player where it stands and every tick the player played, so that
// the next kit_load_module of the same file (byte for byte) gives it back, and its
// start replays those ticks instead of mixing them again: the same rows and sound from
// the same samples, without the cost. A module parked before is freed; one that cannot
// be kept so (it played unheard, or in another format since) is simply freed.
void kit_park_module(kit_module* module);
// Whether players started from here keep their ticks for kit_park_module (off at first:
// the whole show is some 40 MB of sound, wasted where no restart can come).
void kit_record_ticks(bool on);
// Frees the parked module, if any (the show ends without loading it again).
void kit_free_parked_module();

}  // namespace tarni
