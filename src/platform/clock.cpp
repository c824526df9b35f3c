// Show time, refresh timing and every wait of the show.
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/options.h"
#include "platform/vpc.h"
#include "platform/vpc_internal.h"

namespace vpc {
namespace {

// Refresh timing in pixel clocks of the 25.175 MHz dot clock: mode 0x13 and text
// mode scan 800 x 449 clocks per refresh (70.086 Hz), 640x480 800 x 525 (59.94 Hz).
constexpr uint64_t dot_clock_hz = 25175000;
constexpr uint64_t period_70hz = 800 * 449;
constexpr uint64_t period_60hz = 800 * 525;

uint64_t ns_to_pc(uint64_t ns) {
    return ns * 1007 / 40000;
}  // 25.175e6 / 1e9 = 1007/40000
uint64_t pc_to_ns_ceil(uint64_t pc) {
    return (pc * 40000 + 1006) / 1007;
}
static_assert(dot_clock_hz * 40000 == 1007ull * 1000000000ull);

struct schedule {
    uint64_t epoch_pc = 0;  // start of refresh epoch_index
    uint64_t epoch_index = 0;
    uint64_t period = period_70hz;
};
schedule g_now_sched, g_prev_sched;
bool g_virtual = false;
std::atomic<uint64_t> g_virtual_ns{0};
const auto g_start = std::chrono::steady_clock::now();
std::atomic<int64_t> g_real_offset_ns{0};  // paused time taken out, seek time added
bool g_seeking = false;
int32_t g_seek_stage = 0;
int32_t (*g_stage_now)() = nullptr;
void (*g_seek_done)() = nullptr;

uint64_t real_elapsed_ns() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now() - g_start)
                        .count());
}

// The seek has reached its stage: from here the clock runs in real time, continuing
// from the virtual time reached, and the music kit takes over with its sound device.
void finish_seek(uint64_t t) {
    g_seeking = false;
    if (!current_options().render_out.empty()) return;
    g_real_offset_ns.store(int64_t(t) - int64_t(real_elapsed_ns()));
    g_virtual = false;
    if (g_seek_done) g_seek_done();
}
time_advance_hook g_hook = nullptr;
uint64_t g_next_capture = 0;  // first refresh not yet captured
int64_t g_last_present = -1;

uint64_t index_in(const schedule& s, uint64_t pc) {
    return s.epoch_index + (pc - s.epoch_pc) / s.period;
}

// Offline: move virtual time to t, capturing every refresh that is left behind.
void advance_virtual(uint64_t t) {
    for (;;) {
        uint64_t now = g_virtual_ns.load(std::memory_order_relaxed);
        uint64_t start = detail::refresh_start_ns(g_next_capture);
        if (start <= now) {
            // The show has finished its work at this refresh's start: capture it.
            detail::capture_refresh(g_next_capture, start);
            ++g_next_capture;
            continue;
        }
        if (start < t) {
            g_virtual_ns.store(start, std::memory_order_relaxed);
            if (g_hook) g_hook(start);
            if (g_seeking && g_stage_now && g_stage_now() >= g_seek_stage) {
                finish_seek(start);
                if (!g_virtual) return;
            }
            detail::capture_refresh(g_next_capture, start);
            ++g_next_capture;
            continue;
        }
        break;
    }
    g_virtual_ns.store(t, std::memory_order_relaxed);
    if (g_hook) g_hook(t);
    if (g_seeking && g_stage_now && g_stage_now() >= g_seek_stage) finish_seek(t);
}

}  // namespace

uint64_t now_ns() {
    if (g_virtual) return g_virtual_ns.load(std::memory_order_relaxed);
    return uint64_t(int64_t(real_elapsed_ns()) + g_real_offset_ns.load(std::memory_order_relaxed));
}

bool clock_is_virtual() {
    return g_virtual;
}
bool seeking() {
    return g_seeking;
}
void use_virtual_clock(bool on) {
    g_virtual = on;
}
void set_time_advance_hook(time_advance_hook hook) {
    g_hook = hook;
}
void set_seek_done_hook(void (*hook)()) {
    g_seek_done = hook;
}

void wait_until_ns(uint64_t t) {
    if (g_virtual) {
        if (t > g_virtual_ns.load(std::memory_order_relaxed)) advance_virtual(t);
        if (g_virtual) return;  // else a seek ended inside this wait: the rest is real time
    }
    for (;;) {
        detail::service_realtime();
        uint64_t now = now_ns();
        if (now >= t) return;
        // The window has a thread of its own, so one sleep can cover the whole wait
        // (capped so a pause or quit is seen within a refresh or so).
        uint64_t left = t - now;
        std::this_thread::sleep_for(std::chrono::nanoseconds(left < 20000000 ? left : 20000000));
    }
}

void wait_vertical_retrace() {
    uint64_t k = detail::refresh_index_at(now_ns());
    wait_until_ns(detail::refresh_start_ns(k + 1));
}

static uint64_t g_last_present_ns = 0, g_present_interval_ns = 0;
uint64_t last_present_interval_ns() {
    return g_present_interval_ns;
}

void begin_present() {
    uint64_t t = now_ns();
    g_present_interval_ns = t - g_last_present_ns;
    g_last_present_ns = t;
    int64_t k = int64_t(detail::refresh_index_at(t));
    if (k == g_last_present) {
        wait_vertical_retrace();
        k = int64_t(detail::refresh_index_at(now_ns()));
    }
    g_last_present = k;
}

void end_present() {
    detail::mark_visible_changed();
    if (!g_virtual) detail::service_realtime();
}

namespace detail {

uint64_t refresh_index_at(uint64_t t_ns) {
    uint64_t pc = ns_to_pc(t_ns);
    if (pc >= g_now_sched.epoch_pc) return index_in(g_now_sched, pc);
    return index_in(g_prev_sched, pc);
}

uint64_t refresh_start_ns(uint64_t k) {
    const schedule& s = k >= g_now_sched.epoch_index ? g_now_sched : g_prev_sched;
    return pc_to_ns_ceil(s.epoch_pc + (k - s.epoch_index) * s.period);
}

// A new mode takes effect with the next refresh.
void set_refresh_rate_for_mode(bool sixty_hz) {
    uint64_t period = sixty_hz ? period_60hz : period_70hz;
    uint64_t pc = ns_to_pc(now_ns());
    if (pc < g_now_sched.epoch_pc) {
        g_now_sched.period = period;
        return;
    }
    uint64_t k = index_in(g_now_sched, pc) + 1;
    schedule next{g_now_sched.epoch_pc + (k - g_now_sched.epoch_index) * g_now_sched.period, k,
                  period};
    g_prev_sched = g_now_sched;
    g_now_sched = next;
}

void reset_clock_for_tests() {
    g_now_sched = g_prev_sched = schedule{};
    g_virtual_ns.store(0);
    g_next_capture = 0;
    g_last_present = -1;
}

uint64_t next_uncaptured_refresh() {
    return g_next_capture;
}
void add_paused_ns(uint64_t ns) {
    g_real_offset_ns.fetch_sub(int64_t(ns), std::memory_order_relaxed);
}

void start_seek(int32_t stage, int32_t (*stage_now)()) {
    g_seeking = stage > 0;
    g_seek_stage = stage;
    g_stage_now = stage_now;
    if (g_seeking) g_virtual = true;
}

void mark_captured_through(uint64_t k) {
    g_next_capture = k + 1;
}

}  // namespace detail
}  // namespace vpc
