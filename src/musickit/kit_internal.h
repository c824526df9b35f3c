// What the native music kit's files share: the one kit state and its lock, the run
// modes, and the steps one file takes for another. Not for outside the kit.
//
// libxmp plays the module; the kit's timeline orders the player's row events and the
// timer callbacks by the audio sample they fall on, in every mode: sound device (the
// played position), no sound (wall-clock time) and offline render (virtual time,
// driven by the platform clock's hook or by kit_advance_to_ns).
#pragma once
#include <xmp.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "musickit/kit.h"
#include "musickit/kit_offline.h"
#include "musickit/timeline.h"
#include "musickit/xm_scan.h"

namespace tarni {

struct kit_module {
    std::string name;  // as given in messages
    kit_detail::xm_scan scan;
    xmp_context player = nullptr;
    bool player_started = false;      // xmp_start_player ran and no end since
    kit_detail::tick_record record;   // what the player played since it started
    std::vector<uint8_t> file_bytes;  // as read, to know the same file again
};

namespace kit_detail {

enum class output { sdl, silent };
enum class run_mode { stopped, device, wall_clock, virtual_platform, virtual_manual };

struct kit_state {
    std::recursive_mutex lock;  // the timeline, modules, mode; timer callbacks run under it
    bool initialised = false;
    output chosen = output::silent;
    std::string sdl_device;  // "" = the default device
    kit_format format;
    timeline line;
    std::atomic<run_mode> mode{run_mode::stopped};  // read unlocked before taking the lock
    kit_module* playing = nullptr;
    kit_module* parked = nullptr;  // kept by kit_park_module for the show's restart
    bool record_ticks = false;     // see kit_record_ticks
    std::set<kit_module*> modules;
    kit_audio_observer audio_observer;
    // Error message of the last failure, printed once.
    std::string message;
    bool message_printed = true;
    uint64_t wall_start_ns = 0;  // show time at which the timeline stood at wall_base_units
    uint64_t wall_base_units = 0;
    uint64_t wall_pause_units = 0;    // the timeline's place at the pause's instant
    uint64_t device_base_sample = 0;  // timeline sample of the device's first frame
    uint64_t dispatch_heard = 0;      // device frame heard at the latest dispatch
    uint64_t dispatch_ns = 0;         // ... and the show time then
    std::atomic<bool> paused{false};
    // A step while paused (kit_step): offline its sound is written as silence; in real
    // time the timeline follows the step's virtual time from where it stood.
    bool muted = false;
    uint64_t step_origin_units = 0;
    uint64_t step_origin_ns = 0;
};

kit_state& state();

using guard = std::lock_guard<std::recursive_mutex>;

inline uint64_t ns_to_units(uint64_t ns, int rate) {
    return uint64_t((unsigned __int128)ns * unsigned(rate) * pit_hz / 1000000000u);
}

inline uint64_t ns_to_sample(uint64_t ns, int rate) {
    return uint64_t((unsigned __int128)ns * unsigned(rate) / 1000000000u);
}

// kit_state.cpp: failures and messages.
void set_failure(uint32_t code, std::string message);
void print_now(const std::string& text);
void set_device_name(const std::string& name);
extern int g_interrupt_signal;  // the signal that ended the setup screen

// kit_play.cpp: ends a module's player (its record let go).
void end_player(kit_module* module);

// kit_device.cpp: the sound device as chosen.
bool open_device(std::string* error);

// kit_timer.cpp: the timer context in real time and the virtual time's advance.
void run_timer_context(uint64_t show_ns);
void on_time_advance(uint64_t now_ns);
void reconsider_next_event();

}  // namespace kit_detail
}  // namespace tarni
