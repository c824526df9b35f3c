// Playing a module through the kit in virtual time, without a window or a sound
// device: for tests and tools that need to know when each sync event happens.
//
//   kit_init();
//   kit_module* m = kit_load_module_from_memory(bytes.data(), bytes.size(), "song.xm");
//   kit_start_offline(m, kit_format{});
//   kit_add_timer(sync_clock, 17045);          // optional: the show's clock
//   kit_set_row_observer([](const kit_row_event& e) { ... });
//   kit_advance_to_ns(60'000'000'000);         // one minute of music, in time order
//   kit_stop(); kit_free_module(m);
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "musickit/kit.h"

namespace tarni {

struct kit_format {
    int rate = 44100;  // 22050, 44100 or 48000
    bool stereo = true;
    bool interpolate = true;
    bool operator==(const kit_format&) const = default;
};

// One row that the player played, at its first tick.
struct kit_row_event {
    uint64_t sample = 0;   // timeline sample where the row's first tick starts
    uint64_t time_ns = 0;  // the same instant, in ns since the timeline's start (rounded down)
    int position = 0;      // order position, pattern and row as the player plays them
    int pattern = 0;
    int row = 0;
    int sync = -1;                         // the value written to sync_byte, -1 if none
    uint8_t instrument[4] = {0, 0, 0, 0};  // nonzero entries were written to channel_instrument
    int loop = 0;  // how often the player has passed the module's end (0 the first time)
};

using kit_row_observer = std::function<void(const kit_row_event&)>;
using kit_audio_observer = std::function<void(const int16_t* interleaved, size_t frames)>;

// What the kit read of a loaded module: its channels and patterns as the pattern scan
// saw them, the sync commands (W xx, EFx) found, and where the scan stopped on damage.
struct kit_module_facts {
    size_t bytes = 0;
    int channels = 0;
    int patterns = 0;
    int sync_commands = 0;
    std::string damage;       // "" when the pattern data was read in full
    std::string cut_samples;  // "" or the samples whose data the file cuts short
};
kit_module_facts kit_describe_module(const kit_module* module);

// kit_load_module for bytes in memory; `name` is used in error messages.
kit_module* kit_load_module_from_memory(const void* data, size_t size, const char* name);

// Starts the module on a manual virtual timeline at time 0: nothing runs until
// kit_advance_to_ns. Sets kit_error like kit_start_module.
void kit_start_offline(kit_module* module, const kit_format& format);

// Runs the player, the row events and the timer callbacks up to time t (ns since the
// start), in time order, on the calling thread; hands the audio of [previous t, t)
// to the audio observer. Earlier times do nothing.
void kit_advance_to_ns(uint64_t t_ns);

// Called during kit_advance_to_ns (or from the show's timeline in other modes) for
// every row event, after sync_byte and channel_instrument were written. Empty: none.
void kit_set_row_observer(kit_row_observer observer);
void kit_set_audio_observer(kit_audio_observer observer);

// The timeline's position: the last sample whose events have run (seeking and
// tests). 0 when nothing plays.
uint64_t kit_timeline_sample();

}  // namespace tarni
