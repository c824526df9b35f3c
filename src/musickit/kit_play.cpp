// The music kit's run modes: starting a module on the device, without sound or in
// virtual time, the hand-over from a silent run ahead to real time, pause and stop.
#include <xmp.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "host/native/audio_sdl.h"
#include "musickit/kit.h"
#include "musickit/kit_internal.h"
#include "musickit/kit_offline.h"
#include "output/audio_sink.h"
#include "vpc/clock.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace tarni {

using namespace kit_detail;

namespace {

// From here the show's thread runs the timer context (see run_timer_context).
void start_real_time(run_mode mode, uint64_t base_units) {
    kit_state& s = state();
    if (mode == run_mode::wall_clock) {
        // Nobody hears the mix, but it is mixed at full volume all the same (volume 0
        // would mix five times faster, a few tenths of a second over the show): its
        // ticks are kept for a jump to replay, and a jump's seek must hear them.
        s.line.set_unheard();
        s.wall_start_ns = vpc::now_ns();
        s.wall_base_units = base_units;
    }
    s.mode = mode;
    vpc::set_timer_quiet_until_ns(0);
    vpc::set_realtime_advance_hook(run_timer_context);
}

// Starts `module` on the timeline in `mode`. Sets kit_error on failure.
// SDL calls that wait for the audio callback (open, close, pause) are made without
// the kit's lock held: the callback takes that lock.
void start_module(kit_module* module, run_mode mode, const kit_format& format) {
    kit_state& s = state();
    {
        guard g(s.lock);
        if (!module || !s.modules.count(module)) {
            set_failure(kit_error_state, "no module loaded to start");
            return;
        }
    }
    kit_stop();
    if (mode == run_mode::device && !vpc::audio_is_open()) {
        std::string error;
        if (!open_device(&error)) {
            set_failure(kit_error_device, "cannot open the sound device: " + error);
            return;
        }
    }
    {
        guard g(s.lock);
        // A player parked with its record in this format plays on where it stands,
        // the record replayed first; any other starts from the beginning.
        tick_record& record = module->record;
        if (!module->player_started || !record.valid() || !(record.format() == format)) {
            end_player(module);
            const int flags = format.stereo ? 0 : XMP_FORMAT_MONO;
            if (xmp_start_player(module->player, format.rate, flags) != 0) {
                set_failure(kit_error_module, module->name + ": the player cannot start it at " +
                                                  std::to_string(format.rate) + " Hz");
                return;
            }
            module->player_started = true;
            xmp_set_player(module->player, XMP_PLAYER_INTERP,
                           format.interpolate ? XMP_INTERP_LINEAR : XMP_INTERP_NEAREST);
            if (s.record_ticks)
                record.reset(format);
            else
                record.drop();
        }
        for (shared_u8& c : channel_instrument) c = 0;
        uint64_t origin = 0, now_units = 0;
        if (mode == run_mode::virtual_platform) {
            const uint64_t now = vpc::now_ns();
            origin = ns_to_sample(now, format.rate);
            now_units = ns_to_units(now, format.rate);
        }
        s.line.start(module->player, &module->scan, format, origin, now_units, &record);
        s.paused = false;
        s.muted = false;
        s.playing = module;
        s.mode = mode;
        switch (mode) {
            case run_mode::virtual_platform:
                if (vpc::audio_sink_wanted()) {
                    vpc::audio_sink_open(format.rate, s.line.channels());
                    xmp_frame_info info;
                    xmp_get_frame_info(module->player, &info);
                    if (info.total_time > 0)
                        vpc::audio_sink_expect_end(vpc::now_ns() +
                                                   uint64_t(info.total_time) * 1000000u);
                }
                vpc::set_time_advance_hook(on_time_advance);
                s.line.start_mixing_ahead();
                break;
            case run_mode::device:
                s.device_base_sample = 0;
                start_real_time(mode, 0);
                break;
            case run_mode::wall_clock:
                start_real_time(mode, 0);
                break;
            default:
                break;
        }
        kit_error = kit_ok;
    }
    if (mode == run_mode::device) vpc::audio_pause(false);
}

}  // namespace

void kit_start_module(kit_module* module) {
    kit_state& s = state();
    kit_format format;
    output chosen;
    {
        guard g(s.lock);
        format = s.format;
        chosen = s.chosen;
    }
    if (vpc::clock_is_virtual()) {
        // An offline render plays 44100 Hz stereo, interpolated; a silent run ahead of
        // real time plays the chosen format, so the device can take over seamlessly.
        if (!vpc::current_options().render_out.empty()) format = kit_format{};
        start_module(module, run_mode::virtual_platform, format);
        return;
    }
    // No one hears it without a sound device, but it is mixed in the chosen format all
    // the same, as a seek's silent run ahead is: so a jump can replay its ticks.
    start_module(module, chosen == output::sdl ? run_mode::device : run_mode::wall_clock, format);
}

void kit_start_offline(kit_module* module, const kit_format& format) {
    start_module(module, run_mode::virtual_manual, format);
}

void kit_continue_in_real_time() {
    kit_state& s = state();
    bool sdl;
    {
        guard g(s.lock);
        if (s.mode != run_mode::virtual_platform) return;
        vpc::set_time_advance_hook(nullptr);
        // From here the device or the show's waits play each tick when it is due.
        s.line.stop_mixing_ahead();
        sdl = s.chosen == output::sdl;
    }
    if (sdl && !vpc::audio_is_open()) {
        std::string error;
        if (!open_device(&error)) {
            set_failure(kit_error_device, "cannot open the sound device: " + error);
            kit_print_error(kit_error);
            sdl = false;  // carry on without sound
        }
    }
    {
        guard g(s.lock);
        if (s.mode != run_mode::virtual_platform) return;
        if (sdl) {
            // The device's first frame is the first sample not yet handed on.
            s.device_base_sample = s.line.audio_read_sample();
            start_real_time(run_mode::device, 0);
        } else {
            start_real_time(run_mode::wall_clock, s.line.position());
        }
    }
    if (sdl) vpc::audio_pause(false);
}

void kit_pause(bool paused) {
    kit_state& s = state();
    bool device;
    {
        guard g(s.lock);
        if (s.paused.load() == paused) return;
        s.paused = paused;
        device = s.mode == run_mode::device;
        if (s.mode == run_mode::wall_clock) {
            // The music stands still at the pause's instant, not at its last dispatch
            // before it (up to a wait earlier): resumed, it goes on from there, as the
            // show's clock does.
            const uint64_t now = vpc::now_ns();
            if (paused) {
                const uint64_t since = now > s.wall_start_ns ? now - s.wall_start_ns : 0;
                s.wall_pause_units = s.wall_base_units + ns_to_units(since, s.line.format().rate);
            } else {
                s.wall_start_ns = now;
                s.wall_base_units = std::max(s.line.position(), s.wall_pause_units);
                vpc::set_timer_quiet_until_ns(0);
            }
        }
    }
    if (device) vpc::audio_pause(paused);
    reconsider_next_event();
}

namespace {

// A step in real time: the show's clock is virtual while it runs; the timeline follows
// it from where it stood, unheard.
void step_advance(uint64_t now_ns) {
    kit_state& s = state();
    guard g(s.lock);
    if (now_ns < s.step_origin_ns) return;
    const int rate = s.line.format().rate;
    const uint64_t units = s.step_origin_units + ns_to_units(now_ns - s.step_origin_ns, rate);
    s.line.render_until(units / s.line.units_per_sample() + 1);
    s.line.dispatch_until(units);
}

}  // namespace

void kit_step(bool stepping) {
    kit_state& s = state();
    guard g(s.lock);
    const run_mode mode = s.mode;
    if (mode == run_mode::virtual_platform) {
        s.muted = stepping;
        return;
    }
    if (mode != run_mode::device && mode != run_mode::wall_clock) return;
    const uint64_t per_sample = s.line.units_per_sample();
    if (stepping) {
        s.step_origin_units = s.line.position();
        s.step_origin_ns = vpc::now_ns();
        vpc::set_time_advance_hook(step_advance);
        return;
    }
    vpc::set_time_advance_hook(nullptr);
    if (mode == run_mode::device) {
        // The device plays on after the step's samples: they are dropped unheard.
        const uint64_t skipped = s.line.position() / per_sample - s.step_origin_units / per_sample;
        s.line.take_audio(nullptr, size_t(skipped));
        s.device_base_sample += skipped;
    }
    // Without sound the resume (kit_pause) restarts the wall clock from the position.
}

namespace kit_detail {

void end_player(kit_module* module) {
    if (module->player_started) xmp_end_player(module->player);
    module->player_started = false;
    module->record.drop();
}

}  // namespace kit_detail

namespace {

// Stops the run; the player is ended unless `keep_player`.
void stop_run(bool keep_player) {
    kit_state& s = state();
    run_mode was;
    {
        guard g(s.lock);
        was = s.mode;
        if (was == run_mode::stopped) return;
        vpc::set_realtime_advance_hook(nullptr);
        vpc::set_timer_quiet_until_ns(0);
    }
    // Outside the lock: the audio callback takes it.
    if (was == run_mode::device) vpc::audio_close();
    guard g(s.lock);
    if (was == run_mode::virtual_platform) vpc::set_time_advance_hook(nullptr);
    s.line.stop_mixing_ahead();  // the worker may be inside the player
    if (s.playing && !keep_player) end_player(s.playing);
    s.line.stop();
    s.playing = nullptr;
    s.mode = run_mode::stopped;
}

}  // namespace

void kit_stop() {
    stop_run(false);
}

void kit_record_ticks(bool on) {
    kit_state& s = state();
    guard g(s.lock);
    s.record_ticks = on;
}

void kit_park_module(kit_module* module) {
    if (!module) return;
    kit_state& s = state();
    {
        guard g(s.lock);
        if (!s.modules.count(module) || s.parked == module) return;
    }
    const bool playing = [&] {
        guard g(s.lock);
        return s.playing == module;
    }();
    if (playing) stop_run(true);
    kit_free_parked_module();
    guard g(s.lock);
    if (!module->player_started || !module->record.valid() || module->file_bytes.empty()) {
        kit_free_module(module);
        return;
    }
    s.parked = module;
}

}  // namespace tarni
