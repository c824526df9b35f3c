// Show time, refresh timing and every wait of the show.
#include "vpc/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "vpc/events.h"
#include "vpc/internal.h"
#include "vpc/jump.h"
#include "vpc/options.h"
#include "vpc/refresh_timing.h"
#include "vpc/vpc.h"

namespace vpc {
namespace {

using timing::ns_to_pixel_clocks;
using timing::period_60hz;
using timing::period_70hz;
using timing::pixel_clocks_to_ns_ceil;
using timing::sample_60hz;
using timing::sample_70hz;

struct schedule {
    uint64_t epoch_clocks = 0;  // start of refresh epoch_index
    uint64_t epoch_index = 0;
    uint64_t period = period_70hz;
    uint64_t sample = sample_70hz;  // from the refresh's start
};
schedule g_now_sched, g_prev_sched;
bool g_virtual = false;
bool g_always_virtual = false;  // use_virtual_clock(true): a seek's end keeps it
std::atomic<uint64_t> g_virtual_ns{0};
const auto g_start = std::chrono::steady_clock::now();
std::atomic<int64_t> g_real_offset_ns{0};  // paused time taken out, seek time added
bool g_seeking = false;
int32_t g_seek_stage = 0;
int32_t (*g_stage_now)() = nullptr;
void (*g_seek_done)() = nullptr;
// A jump restarts the timeline at refresh 0; the run's numbering goes on: a refresh's
// number is its index plus the base, and the next one shown gets g_run_next. A jump's
// seek publishes nothing: its refreshes are neither shown nor counted.
uint64_t g_refresh_base = 0;
uint64_t g_run_next = 0;
bool g_jump_seek = false;
// A jump has ended this timeline (end_timeline): none of its refreshes is taken after
// that, until restart_clock begins the next.
bool g_timeline_ended = false;
// A step while paused (start_step): running, whether it began in real time, the hook.
bool g_stepping = false;
bool g_step_from_real = false;
void (*g_step_hook)(bool) = nullptr;

uint64_t real_elapsed_ns() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now() - g_start)
                        .count());
}

// The seek has reached its stage: from here the clock runs in real time, continuing
// from the virtual time reached, and the music kit takes over with its sound device.
uint64_t g_next_refresh = 0;  // first refresh whose sample point has not been taken

void finish_seek(uint64_t t) {
    g_seeking = false;
    if (g_jump_seek) {
        g_jump_seek = false;
        g_refresh_base = g_run_next - g_next_refresh;
    }
    if (!current_options().render_out.empty()) return;
    if (g_always_virtual) {  // the web page: its music kit paces the clock from here
        if (g_seek_done) g_seek_done();
        return;
    }
    // The music kit takes over while the clock still reads t, so its real-time run
    // starts at exactly the time the seek reached (however long opening a device or a
    // busy host keeps it); the show's real time goes on from t once it has.
    if (g_seek_done) g_seek_done();
    g_real_offset_ns.store(int64_t(t) - int64_t(real_elapsed_ns()));
    g_virtual = false;
}
time_advance_hook g_hook = nullptr;
// Presentation state (see begin_present): the refresh that first shows the newest
// presented frame, whether the show holds until then, and the refresh at whose start
// the last retrace wait or present wait returned (until another wait or a present).
int64_t g_shown_by = -1;
bool g_hold = false;
int64_t g_retrace_refresh = -1;

std::function<void(uint64_t)> g_refresh_observer;

// Real time: the end of poll waits not slept (see poll_wait), 0 none; the timer
// context's next event (0 unknown) and the hook that runs it on this thread; the
// longest time owed.
uint64_t g_owed_ns = 0;
std::atomic<uint64_t> g_timer_quiet_ns{0};
time_advance_hook g_realtime_hook = nullptr;
constexpr uint64_t max_owed_ns = 50000000;

// Real time: where the show would be offline (drawing takes no time there), the end
// of the wait in progress (0: none) and where it would end offline, and how far the
// show has fallen behind since the last refresh taken, where that changed what it does:
// a refresh start or sample point passed at another point of its loop than offline, or
// the timer context changed a counter it reads (a cue) that offline comes after the
// wait. From there on its frames may differ, though every refresh is taken in a wait.
uint64_t g_shadow_ns = 0;  // 0: not known yet
uint64_t g_wait_target_ns = 0, g_wait_offline_end_ns = 0;
uint64_t g_poll_offline_end_ns = 0;  // set by a poll for the wait it sleeps
uint64_t g_woke_late_ns = 0;

// Whether a refresh start or a sample point lies in (a, b].
bool boundary_between(uint64_t a, uint64_t b) {
    const uint64_t k = detail::refresh_index_at(b);
    return detail::refresh_index_at(a) != k ||
           (detail::refresh_sample_ns(k) > a && detail::refresh_sample_ns(k) <= b);
}

// The show has come to real time `at`: behind, when a boundary lies between.
void note_behind(uint64_t at) {
    if (!g_shadow_ns || at <= g_shadow_ns || !boundary_between(g_shadow_ns, at)) return;
    g_woke_late_ns = std::max(g_woke_late_ns, at - g_shadow_ns);
    g_shadow_ns = at;  // judged from here on
}

// Runs the timer context's events up to show time t on this thread (see
// set_realtime_advance_hook).
void run_timer_until(uint64_t t) {
    if (!g_realtime_hook) return;
    const uint64_t quiet = g_timer_quiet_ns.load(std::memory_order_relaxed);
    if (t < quiet) return;
    // An event known to come after the wait's end, run before the show goes on.
    const uint64_t end = g_wait_offline_end_ns;
    const bool past_end = end && t > end && quiet > end;
    int32_t before[6], after[6];
    const bool fields = past_end && detail::read_frame_fields(before);
    g_realtime_hook(t);
    if (fields && detail::read_frame_fields(after) && !std::equal(before, before + 6, after))
        g_woke_late_ns = std::max(g_woke_late_ns, t - end);
}
constexpr uint64_t retrace_ns = 64000;  // the status port's retrace bit lasts two lines

// Real time: the show time at which the show's current wait began (0: it is not
// waiting), and how late the refresh being taken is. Offline every sample point passes
// inside a wait, before that wait's end, so a refresh whose sample point passed while
// the show was still drawing, or after the end of the wait it was sleeping in (the
// host ran it late), may show another image than the offline render: the host fell
// behind by the time from that sample point to when the show got to it.
uint64_t g_wait_began_ns = 0;
// When the last present came, and how long after the one before it.
uint64_t g_last_present_ns = 0, g_present_interval_ns = 0;
uint64_t g_taking_late_ns = 0;

// The step's refresh is taken: the music is heard again from here, and a step begun
// in real time goes back to it, the show time going on from this sample point.
void end_step(uint64_t k) {
    g_stepping = false;
    if (g_step_hook) g_step_hook(false);
    if (!g_step_from_real) return;
    const uint64_t t = detail::refresh_sample_ns(k);
    g_real_offset_ns.store(int64_t(t) - int64_t(real_elapsed_ns()));
    g_shadow_ns = t;
    g_virtual = false;
}

// Takes refresh k from the state now: the frame log, PNG and video captures, and
// the test observer.
void take_refresh(uint64_t k) {
    if (g_jump_seek || g_timeline_ended) return;
    if (g_stepping) end_step(k);
    const uint64_t run_k = g_refresh_base + k;
    g_run_next = run_k + 1;
    const uint64_t start = detail::refresh_start_ns(k);
    detail::publish_refresh_taken(run_k, start);
    if (g_refresh_observer) g_refresh_observer(run_k);
    detail::jump_note_refresh(run_k, start);
}

// Marks the show as waiting from `began` until the object goes (real time only).
struct waiting_span {
    bool outer;
    explicit waiting_span(uint64_t began) : outer(g_wait_began_ns == 0) {
        if (outer) g_wait_began_ns = std::max<uint64_t>(began, 1);
    }
    ~waiting_span() {
        if (outer) g_wait_began_ns = 0;
    }
    waiting_span(const waiting_span&) = delete;
    waiting_span& operator=(const waiting_span&) = delete;
};

uint64_t index_in(const schedule& s, uint64_t clocks) {
    return s.epoch_index + (clocks - s.epoch_clocks) / s.period;
}

// Offline: move virtual time to t, taking every refresh whose sample point is reached
// on the way (one exactly at t too: a wait that ends at a sample point returns after
// that refresh has been taken).
void advance_virtual(uint64_t t) {
    for (;;) {
        const uint64_t sample = detail::refresh_sample_ns(g_next_refresh);
        if (sample > t) break;
        if (sample > g_virtual_ns.load(std::memory_order_relaxed)) {
            g_virtual_ns.store(sample, std::memory_order_relaxed);
            if (g_hook) g_hook(sample);
            if (g_seeking && detail::seek_stage_now() >= g_seek_stage) {
                finish_seek(sample);
                if (!g_virtual) return;
            }
        }
        take_refresh(g_next_refresh);
        ++g_next_refresh;
        if (!g_virtual) {
            // A step begun in real time has ended: its refresh is the one shown now.
            detail::publish_refreshes_shown();
            return;
        }
    }
    g_virtual_ns.store(t, std::memory_order_relaxed);
    if (g_hook) g_hook(t);
    if (g_seeking && detail::seek_stage_now() >= g_seek_stage) finish_seek(t);
}

// Waits for the retrace that follows refresh k's sample point (at once if k is gone).
void wait_until_shown(int64_t k) {
    if (k < 0 || int64_t(detail::refresh_index_at(now_ns())) > k) return;
    wait_until_ns(detail::refresh_start_ns(uint64_t(k) + 1));
    detail::sample_due_refreshes();
    g_retrace_refresh = int64_t(detail::refresh_index_at(now_ns()));
}

// Whether anything takes the refreshes as they happen: the window's picture, a frame
// log or capture, or a test's observer. (--until alone only ends the show: its refresh
// taken at the next wait or present ends it as soon, to within the same refresh.)
bool refreshes_watched() {
    return detail::any_listener_watching() || g_refresh_observer != nullptr;
}

}  // namespace

uint64_t now_ns() {
    if (g_virtual) return g_virtual_ns.load(std::memory_order_relaxed);
    return uint64_t(int64_t(real_elapsed_ns()) + g_real_offset_ns.load(std::memory_order_relaxed));
}

bool clock_is_virtual() {
    return g_virtual;
}
bool clock_stays_virtual() {
    return g_always_virtual;
}
bool seeking() {
    return g_seeking;
}
int32_t seek_stage() {
    return g_seeking ? g_seek_stage : 0;
}
void use_virtual_clock(bool on) {
    g_virtual = on;
    g_always_virtual = on;
}
void set_time_advance_hook(time_advance_hook hook) {
    g_hook = hook;
}
void set_seek_done_hook(void (*hook)()) {
    g_seek_done = hook;
}
void set_step_hook(void (*hook)(bool)) {
    g_step_hook = hook;
}
void set_realtime_advance_hook(time_advance_hook hook) {
    g_realtime_hook = hook;
}
void set_timer_quiet_until_ns(uint64_t t) {
    g_timer_quiet_ns.store(t, std::memory_order_relaxed);
}

void wait_until_ns(uint64_t t) {
    g_retrace_refresh = -1;  // any wait leaves the retrace behind (see begin_present)
    const uint64_t began = now_ns();
    if (g_virtual) {
        if (t > began) advance_virtual(t);
        if (g_virtual) return;
        // A seek (or a step begun in real time) ended inside this wait: the rest is real
        // time, and the wait began before the refresh at which it ended, which is so
        // taken on time, as offline.
    }
    const waiting_span waiting(began);
    // A poll's wait ends offline where the poll says; any other wait at its own end,
    // which is the same offline unless the show came late across a boundary.
    const bool poll = g_poll_offline_end_ns != 0;
    const uint64_t offline_end = poll ? g_poll_offline_end_ns : t;
    g_poll_offline_end_ns = 0;
    if (!poll) note_behind(now_ns());
    if (g_owed_ns) {
        // Owed poll time already covers this wait.
        if (t <= g_owed_ns) {
            detail::service_realtime();
            g_shadow_ns = std::max(g_shadow_ns, offline_end);
            return;
        }
        g_owed_ns = 0;
    }
    g_wait_target_ns = t;
    g_wait_offline_end_ns = offline_end;
    for (;;) {
        detail::service_realtime();
        if (g_virtual) {
            // A step began while paused in this wait: it runs on the virtual clock.
            g_wait_target_ns = g_wait_offline_end_ns = 0;
            if (t > g_virtual_ns.load(std::memory_order_relaxed)) advance_virtual(t);
            if (g_virtual) return;
        }
        uint64_t now = now_ns();
        if (now >= t) {
            g_wait_target_ns = g_wait_offline_end_ns = 0;
            g_shadow_ns = offline_end;
            return;
        }
        // The window has a thread of its own, so one sleep can cover the whole wait;
        // it ends at the next sample point, so each refresh image is taken and handed
        // to the window on time, and is capped so a pause or quit is seen soon.
        // Where nothing watches the refreshes as they come, one taken later (before the
        // next visible change, present or wait) is the same image and nobody sees it:
        // the sleep then runs to the end of the wait without waking at sample points.
        uint64_t left = t - now;
        const uint64_t sample = detail::refresh_sample_ns(g_next_refresh);
        if (sample > now && sample - now < left && refreshes_watched()) left = sample - now;
        std::this_thread::sleep_for(std::chrono::nanoseconds(left < 20000000 ? left : 20000000));
    }
}

void wait_vertical_retrace() {
    detail::settle_owed_time();
    uint64_t k = detail::refresh_index_at(now_ns());
    wait_until_ns(detail::refresh_start_ns(k + 1));
    g_retrace_refresh = int64_t(detail::refresh_index_at(now_ns()));
}

uint64_t last_present_interval_ns() {
    return g_present_interval_ns;
}

void begin_present() {
    // Text mode shows no video memory: a present there is unseen and never waits.
    if (current_mode() == video_mode::text) {
        g_hold = false;
        return;
    }
    detail::settle_owed_time();
    detail::sample_due_refreshes();
    detail::publish_visible_change();
    // A frame that no refresh has shown yet is never overwritten: wait for the retrace
    // after the sample point that shows it, so this present is then at a retrace.
    if (g_shown_by >= 0 && int64_t(g_next_refresh) <= g_shown_by) wait_until_shown(g_shown_by);
    const uint64_t t = now_ns();
    g_present_interval_ns = t - g_last_present_ns;
    g_last_present_ns = t;
    // The first refresh not yet taken shows this frame. A present at a retrace (right
    // after a retrace wait or a present's own wait, with no other wait in between, and
    // before that refresh's sample point) lets the show go on at once; any other
    // present holds it until the retrace after its frame is shown.
    const int64_t k = int64_t(g_next_refresh);
    g_hold = g_retrace_refresh != k;
    g_retrace_refresh = -1;
    g_shown_by = k;
}

void end_present() {
    detail::mark_visible_changed();
    if (g_hold)
        wait_until_shown(g_shown_by);
    else if (!g_virtual)
        detail::service_realtime();
}

namespace detail {

uint64_t refresh_index_at(uint64_t t_ns) {
    uint64_t clocks = ns_to_pixel_clocks(t_ns);
    if (clocks >= g_now_sched.epoch_clocks) return index_in(g_now_sched, clocks);
    return index_in(g_prev_sched, clocks);
}

uint64_t refresh_start_ns(uint64_t k) {
    const schedule& s = k >= g_now_sched.epoch_index ? g_now_sched : g_prev_sched;
    return pixel_clocks_to_ns_ceil(s.epoch_clocks + (k - s.epoch_index) * s.period);
}

uint64_t refresh_sample_ns(uint64_t k) {
    const schedule& s = k >= g_now_sched.epoch_index ? g_now_sched : g_prev_sched;
    return pixel_clocks_to_ns_ceil(s.epoch_clocks + (k - s.epoch_index) * s.period + s.sample);
}

void sample_due_refreshes() {
    // The virtual clock takes each refresh at its sample point; an ended timeline none.
    if (g_virtual || g_timeline_ended) return;
    const uint64_t now = now_ns();
    bool taken = false;
    for (uint64_t t; (t = refresh_sample_ns(g_next_refresh)) <= now;) {
        run_timer_until(t);
        // On time: the show began its wait before this sample point and would have
        // been still waiting there (a wait slept past its end is late too).
        const bool in_wait = g_wait_began_ns && g_wait_began_ns <= t && t <= g_wait_target_ns;
        g_taking_late_ns = in_wait ? 0 : now - t;
        g_taking_late_ns = std::max(g_taking_late_ns, g_woke_late_ns);
        g_woke_late_ns = 0;
        take_refresh(g_next_refresh);
        g_taking_late_ns = 0;
        ++g_next_refresh;
        taken = true;
    }
    run_timer_until(now);
    if (taken) publish_refreshes_shown();
}

void poll_wait(uint64_t ns) {
    if (g_virtual) {
        wait_until_ns(now_ns() + ns);
        return;
    }
    const uint64_t now = now_ns();
    const uint64_t start = std::max(now, g_owed_ns);
    const uint64_t until = start + ns;
    note_behind(start);
    const uint64_t offline_end = (g_shadow_ns ? g_shadow_ns : start) + ns;
    g_shadow_ns = offline_end;
    const uint64_t quiet = g_timer_quiet_ns.load(std::memory_order_relaxed);
    const bool sample_in_span = refreshes_watched() && refresh_sample_ns(g_next_refresh) <= until;
    if (quiet > until && until - now <= max_owed_ns && !sample_in_span) {
        g_retrace_refresh = -1;  // as after the wait
        g_owed_ns = until;
        service_realtime();
        return;
    }
    g_owed_ns = 0;
    g_poll_offline_end_ns = offline_end;
    wait_until_ns(until);
}

void settle_owed_time() {
    if (g_virtual || !g_owed_ns) return;
    const uint64_t now = now_ns();
    const uint64_t owed = g_owed_ns;
    if (owed <= now) {
        g_owed_ns = 0;
        return;
    }
    const uint64_t k = refresh_index_at(now);
    const uint64_t retrace_end = refresh_start_ns(k) + retrace_ns;
    const bool boundary = refresh_start_ns(k + 1) <= owed ||
                          (retrace_end > now && retrace_end <= owed) ||
                          refresh_sample_ns(g_next_refresh) <= owed;
    if (!boundary) return;  // the same state now as at the end of the owed time
    g_owed_ns = 0;
    wait_until_ns(owed);
}

uint64_t refresh_late_ns() {
    return g_taking_late_ns;
}

void service_realtime() {
    publish_service();
    // Refreshes whose sample point has passed: frame log lines, the --until limit and
    // the window's picture, each the image the refresh model gives for that refresh.
    sample_due_refreshes();
}

void set_refresh_observer(std::function<void(uint64_t k)> observer) {
    g_refresh_observer = std::move(observer);
}

void before_visible_change() {
    settle_owed_time();
    sample_due_refreshes();
    publish_visible_change();
}

// A new mode takes effect with the next refresh.
void set_refresh_rate_for_mode(bool sixty_hz) {
    uint64_t period = sixty_hz ? period_60hz : period_70hz;
    uint64_t sample = sixty_hz ? sample_60hz : sample_70hz;
    uint64_t clocks = ns_to_pixel_clocks(now_ns());
    if (clocks < g_now_sched.epoch_clocks) {
        g_now_sched.period = period;
        g_now_sched.sample = sample;
        return;
    }
    uint64_t k = index_in(g_now_sched, clocks) + 1;
    schedule next{g_now_sched.epoch_clocks + (k - g_now_sched.epoch_index) * g_now_sched.period, k,
                  period, sample};
    g_prev_sched = g_now_sched;
    g_now_sched = next;
}

void reset_clock_for_tests() {
    g_now_sched = g_prev_sched = schedule{};
    g_virtual_ns.store(0);
    g_next_refresh = 0;
    g_shown_by = -1;
    g_hold = false;
    g_retrace_refresh = -1;
    g_refresh_observer = nullptr;
    g_owed_ns = 0;
    g_timer_quiet_ns.store(0);
    g_wait_began_ns = 0;
    g_taking_late_ns = 0;
    g_shadow_ns = 0;
    g_wait_target_ns = g_wait_offline_end_ns = 0;
    g_poll_offline_end_ns = 0;
    g_woke_late_ns = 0;
    g_real_offset_ns.store(0);
    g_seeking = false;
    g_seek_stage = 0;
    g_last_present_ns = g_present_interval_ns = 0;
    g_refresh_base = g_run_next = 0;
    g_jump_seek = false;
    g_timeline_ended = false;
    if (g_stepping && g_step_hook) g_step_hook(false);
    g_stepping = g_step_from_real = false;
    // The hooks stay: each belongs to the part that set it (the music kit, a seek's
    // stage reader), and tests reset them there.
}

void add_paused_ns(uint64_t ns) {
    g_real_offset_ns.fetch_sub(int64_t(ns), std::memory_order_relaxed);
}

int32_t seek_stage_now() {
    return g_stage_now ? g_stage_now() : 0;
}

void end_timeline() {
    sample_due_refreshes();
    g_timeline_ended = true;
}

void restart_clock(int32_t stage) {
    const uint64_t run_next = g_run_next;
    reset_clock_for_tests();
    g_run_next = run_next;
    g_refresh_base = run_next;
    // Every jump seeks on the virtual clock from time 0, home too (that seek ends at the
    // show's first wait): the show's start-up again takes no show time, as offline, so the
    // jump's first refresh is the --start-stage render's first, in its mode. Real time
    // goes on from where the seek ends (finish_seek).
    start_seek(stage, g_stage_now);
    g_seeking = g_virtual = g_jump_seek = true;
}

void start_step() {
    if (g_stepping || g_seeking) return;
    g_step_from_real = !g_virtual;
    if (g_step_from_real) {
        // The refreshes whose sample point passed before the pause held (a host late
        // there) are real time's, taken as such: the step shows the one after them.
        sample_due_refreshes();
        // A poll's time owed is time the show has already passed.
        g_virtual_ns.store(std::max(now_ns(), g_owed_ns), std::memory_order_relaxed);
        g_owed_ns = 0;
        g_virtual = true;
    }
    g_stepping = true;
    if (g_step_hook) g_step_hook(true);
}

bool stepping() {
    return g_stepping;
}

void start_seek(int32_t stage, int32_t (*stage_now)()) {
    g_seeking = stage > 0;
    g_seek_stage = stage;
    g_stage_now = stage_now;
    if (g_seeking) g_virtual = true;
}

}  // namespace detail
}  // namespace vpc
