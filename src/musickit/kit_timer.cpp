// The music kit's timer context: running the player's rows and the timer callbacks
// that are due by the show's time, in real time and in virtual time.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "host/native/audio_sdl.h"
#include "musickit/kit.h"
#include "musickit/kit_internal.h"
#include "musickit/kit_offline.h"
#include "output/audio_sink.h"
#include "vpc/clock.h"
#include "vpc/vpc.h"

namespace tarni {

using namespace kit_detail;

namespace {

// Offline: render and hand on the audio before `t`, then run what is due by `t`.
void advance_virtual(uint64_t t_ns) {
    kit_state& s = state();
    timeline& line = s.line;
    const int rate = line.format().rate;
    const uint64_t n = ns_to_sample(t_ns, rate);
    line.render_until(n + 1);  // every tick starting at or before n is known
    const bool sink = s.mode == run_mode::virtual_platform && vpc::audio_sink_wanted();
    int16_t chunk[4096 * 2];
    while (line.audio_read_sample() < n) {
        const size_t frames = size_t(std::min<uint64_t>(4096, n - line.audio_read_sample()));
        line.take_audio(chunk, frames);
        if (s.muted) std::fill(chunk, chunk + frames * size_t(line.channels()), int16_t(0));
        if (sink) vpc::audio_sink_write(chunk, frames);
        if (s.audio_observer) s.audio_observer(chunk, frames);
    }
    line.dispatch_until(ns_to_units(t_ns, rate));
}

}  // namespace

namespace kit_detail {

void on_time_advance(uint64_t now_ns) {
    kit_state& s = state();
    guard g(s.lock);
    if (s.mode == run_mode::virtual_platform) advance_virtual(now_ns);
}

// The timer context's next event may now come sooner (a timer added, a resume): the
// show's thread asks again at its next wait.
void reconsider_next_event() {
    vpc::set_timer_quiet_until_ns(0);
}

// The timer context in real time: the clock ticks and the module's rows run on the
// show's own thread, called by the platform clock each time the show waits, polls,
// presents or writes the DAC, with the show time reached, as in the offline renderer,
// where time only passes while the show waits. No thread wakes for an event that
// nobody could see yet, and a refresh taken late for the frame log is given its own
// time, so it sees the events up to there. The time is the frames the device has
// played (with sound) or the wall clock (without).
void run_timer_context(uint64_t show_ns) {
    kit_state& s = state();
    const bool device = s.mode == run_mode::device;
    const uint64_t heard_now = device ? vpc::audio_played_frames() : 0;
    const uint64_t now_ns = device ? vpc::now_ns() : show_ns;
    guard g(s.lock);
    if (s.paused.load() || (s.mode != run_mode::device && s.mode != run_mode::wall_clock)) {
        vpc::set_timer_quiet_until_ns(0);
        return;
    }
    timeline& line = s.line;
    const int rate = line.format().rate;
    const unsigned __int128 per_second = unsigned(rate) * line.units_per_sample();
    uint64_t now_units;
    uint64_t margin_ns = 0;
    if (device) {
        uint64_t heard = heard_now;
        if (show_ns < now_ns) heard -= std::min(heard, ns_to_sample(now_ns - show_ns, rate));
        now_units = (s.device_base_sample + heard) * line.units_per_sample();
        // The device may play its audio later than the frames heard (a sound delay):
        // the events then run ahead of the audio taken, so render up to them first.
        line.render_until(s.device_base_sample + heard + 1);
        s.dispatch_heard = heard;
        s.dispatch_ns = show_ns;
        margin_ns = 500000;  // the device's position is an estimate between its callbacks
    } else {
        const uint64_t since = show_ns > s.wall_start_ns ? show_ns - s.wall_start_ns : 0;
        now_units = s.wall_base_units + ns_to_units(since, rate);
        const uint64_t n = now_units / line.units_per_sample();
        // Played ahead (no one hears it) by a tenth of a second at least, so the next
        // event is a clock tick or a row, not the start of every tick; and then a second
        // at a time: a tick played alone after the show's sleep, with the player's code
        // and state out of the caches, costs several times one of a run.
        if (line.rendered_end() < n + 1 + uint64_t(rate / 10))
            line.render_until(n + 1 + uint64_t(rate));
        if (line.audio_read_sample() < n) line.take_audio(nullptr, n - line.audio_read_sample());
    }
    line.dispatch_until(now_units);
    // The first show time whose units reach the next event (ns_to_units rounds down).
    const uint64_t next = std::max(line.next_event(), now_units + 1);
    const uint64_t wait_ns = uint64_t(
        ((unsigned __int128)(next - now_units) * 1000000000u + per_second - 1) / per_second);
    vpc::set_timer_quiet_until_ns(wait_ns > margin_ns ? show_ns + wait_ns - margin_ns : 0);
}

}  // namespace kit_detail

void kit_advance_to_ns(uint64_t t_ns) {
    kit_state& s = state();
    guard g(s.lock);
    if (s.mode == run_mode::virtual_manual) advance_virtual(t_ns);
}

int32_t kit_sync_rows_ahead(uint64_t until_ns, int sync) {
    kit_state& s = state();
    guard g(s.lock);
    if (s.mode != run_mode::virtual_platform || !s.line.running()) return -1;
    return s.line.sync_rows_before(ns_to_sample(until_ns, s.line.format().rate) + 1, sync);
}

void kit_add_timer(void (*callback)(), uint32_t period) {
    if (!callback) return;
    kit_state& s = state();
    {
        guard g(s.lock);
        s.line.add_timer(callback, period);
    }
    reconsider_next_event();  // the new timer may be due before the next event known
}

void kit_remove_timer(void (*callback)()) {
    kit_state& s = state();
    guard g(s.lock);  // a callback running holds it: wait for it
    s.line.remove_timer(callback);
}

}  // namespace tarni
