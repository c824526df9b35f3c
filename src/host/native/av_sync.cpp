#include "host/native/av_sync.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "host/common/av_delay.h"
#include "host/native/audio_sdl.h"
#include "vpc/clock.h"
#include "vpc/internal.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace vpc {
namespace {

// The lag before anything is measured: the median over the show's first minute in a
// window under Xvfb without a GPU (frame log of a run with --audio-delay 0), about
// three refreshes. The run's own cues take over within its first seconds.
constexpr int64_t initial_lag_ns = 42000000;

// The frame-log columns of the sync values the show counts: cue0 cue1 cue2 cue3 cue5 cue7.
constexpr int field_value[6] = {0, 1, 2, 3, 5, 7};

struct heard {
    std::atomic<uint64_t> ns{0};       // undelayed instant, 0 = never
    std::atomic<int64_t> delay_ns{0};  // the sound delay then
};
heard g_heard[8];
std::atomic<bool> g_any_heard{false};  // the sound device played a sync row

struct frame_record {
    uint64_t serial = 0;
    uint64_t line = 0;       // frame-log line whose picture this frame is
    uint64_t sound_ns = 0;   // undelayed sound of the newest cue it first shows, 0 none
    int64_t delay_ns = 0;    // the sound delay for that sound
    uint64_t seen_ns = 0;    // the keyboard poll that first read that cue's counter
    uint64_t screen_ns = 0;  // when it reached the screen, 0 not (yet)
};

struct av_state {
    std::mutex m;
    bool follow = false;       // the delay follows the measurements
    bool log_columns = false;  // a window run with a frame log
    frame_record ring[256];
    uint64_t last_shown = 0;
    // The show's thread only:
    bool live = false;  // a real-time window run
    bool have_snapshot = false;
    int32_t polled[6] = {};             // the counters at the latest keyboard poll
    uint64_t seen_ns[6] = {};           // the poll at which each counter last changed
    int32_t snapshot[6] = {};           // ... as they were at the latest visible change
    int32_t drawn[6] = {};              // the counters the last handed frame was made with
    std::vector<detail::cue_lag> lags;  // the latest cues' lags, in order
    std::vector<int64_t> pairs;         // every cue's screen - delayed sound, for the summary
};
av_state& g_av = *new av_state;  // the window thread may outlive main's statics

frame_record& slot(uint64_t serial) {
    return g_av.ring[serial % (sizeof g_av.ring / sizeof g_av.ring[0])];
}

}  // namespace

void av_note_sync_heard(int value, uint64_t show_ns) {
    if (value < 0 || value >= 8) return;
    g_heard[value].delay_ns.store(audio_delay_ns(), std::memory_order_relaxed);
    g_heard[value].ns.store(show_ns, std::memory_order_relaxed);
    g_any_heard.store(true, std::memory_order_relaxed);
}

namespace detail {

void av_start() {
    const options& o = current_options();
    const bool window = window_wanted(o);
    std::lock_guard<std::mutex> lock(g_av.m);
    g_av.log_columns = window && !o.frame_log.empty();
    g_av.live = window;
    set_frame_log_columns(" sound_ms screen_ms", g_av.log_columns ? av_log_columns : nullptr);
    if (o.audio_delay_ms >= 0) {
        audio_set_delay_ns(int64_t(o.audio_delay_ms) * 1000000);
    } else if (window) {
        g_av.follow = true;
        audio_set_delay_ns(initial_lag_ns);
    } else {
        audio_set_delay_ns(0);  // no picture to wait for
    }
}

void av_loop_top() {
    int32_t now[6];
    if (!g_av.live || !read_frame_fields(now)) return;
    const uint64_t t = now_ns();
    for (int i = 0; i < 6; ++i)
        if (now[i] != g_av.polled[i]) g_av.seen_ns[i] = t;
    std::copy(now, now + 6, g_av.polled);
    if (!g_av.have_snapshot) {
        std::copy(g_av.polled, g_av.polled + 6, g_av.snapshot);
        std::copy(g_av.polled, g_av.polled + 6, g_av.drawn);
        g_av.have_snapshot = true;
    }
}

void av_visible_change() {
    // Every part loop polls the keyboard, tests its counters and then draws: what
    // becomes visible now was made with the counters of the latest poll.
    if (g_av.live && g_av.have_snapshot) std::copy(g_av.polled, g_av.polled + 6, g_av.snapshot);
}

void av_frame_handed(uint64_t serial, uint64_t refresh) {
    // The frames of the shut-down are not the show's.
    if (!g_av.live || !g_av.have_snapshot || quit_was_requested()) return;
    frame_record r;
    r.serial = serial;
    r.line = refresh;
    for (int i = 0; i < 6; ++i) {
        if (g_av.snapshot[i] == g_av.drawn[i]) continue;
        const heard& h = g_heard[field_value[i]];
        const uint64_t ns = h.ns.load(std::memory_order_relaxed);
        if (ns > r.sound_ns) {
            r.sound_ns = ns;
            r.delay_ns = h.delay_ns.load(std::memory_order_relaxed);
            r.seen_ns = g_av.seen_ns[i];
        }
    }
    std::copy(g_av.snapshot, g_av.snapshot + 6, g_av.drawn);
    std::lock_guard<std::mutex> lock(g_av.m);
    slot(serial) = r;
}

void av_frame_shown(uint64_t serial, uint64_t show_ns) {
    std::lock_guard<std::mutex> lock(g_av.m);
    frame_record& r = slot(serial);
    if (r.serial != serial) return;
    // A frame the window never showed (a newer one came first) hands its cue on.
    for (uint64_t s = std::max(g_av.last_shown + 1, serial > 255 ? serial - 255 : 1); s < serial;
         ++s) {
        const frame_record& skipped = slot(s);
        if (skipped.serial == s && skipped.sound_ns > r.sound_ns) {
            r.sound_ns = skipped.sound_ns;
            r.delay_ns = skipped.delay_ns;
            r.seen_ns = skipped.seen_ns;
        }
    }
    g_av.last_shown = serial;
    r.screen_ns = show_ns;
    if (!r.sound_ns || show_ns < r.sound_ns) return;
    const int64_t lag = int64_t(show_ns - r.sound_ns);
    g_av.pairs.push_back(lag - r.delay_ns);
    // A cue whose counter no poll read after its sound (read before the row was heard
    // as the estimate has it) gives no split; it still counts in the summary.
    if (r.seen_ns < r.sound_ns || r.seen_ns > show_ns) return;
    g_av.lags.push_back({int64_t(r.seen_ns - r.sound_ns), int64_t(show_ns - r.seen_ns)});
    if (g_av.lags.size() > detail::av_delay_window) g_av.lags.erase(g_av.lags.begin());
    if (g_av.follow) audio_set_delay_ns(detail::av_delay_target(g_av.lags));
}

std::string av_log_columns(uint64_t k) {
    std::lock_guard<std::mutex> lock(g_av.m);
    const frame_record* found = nullptr;
    for (const frame_record& r : g_av.ring)
        if (r.serial && r.line == k && r.screen_ns && (!found || r.serial > found->serial))
            found = &r;
    auto ms = [](uint64_t ns) {
        char text[32];
        std::snprintf(text, sizeof text, "%llu.%03llu", (unsigned long long)(ns / 1000000),
                      (unsigned long long)(ns / 1000 % 1000));
        return std::string(text);
    };
    std::string sound = "-", screen = "-";
    if (found) {
        screen = ms(found->screen_ns);
        if (found->sound_ns) sound = ms(uint64_t(int64_t(found->sound_ns) + found->delay_ns));
    }
    return " " + sound + " " + screen;
}

void av_finish() {
    std::lock_guard<std::mutex> lock(g_av.m);
    if (!g_av.log_columns) return;
    // The cue timings below assume the sound device was fed on time: say when it was not.
    if (const audio_lateness late = audio_late_callbacks(); late.count)
        std::fprintf(stderr,
                     "tarni: the sound device was fed late %llu time%s (by up to %.1f ms): the "
                     "host fell behind\n",
                     (unsigned long long)late.count, late.count == 1 ? "" : "s",
                     double(late.longest_ns) / 1e6);
    if (g_av.pairs.empty()) {
        if (g_any_heard.load(std::memory_order_relaxed))
            std::fprintf(stderr, "tarni: picture and sound: no cue was both heard and shown\n");
        return;
    }
    std::vector<int64_t> v = g_av.pairs;
    std::sort(v.begin(), v.end());
    size_t within = 0;
    for (int64_t d : v) within += d >= -10000000 && d <= 10000000;
    auto ms = [](int64_t ns) { return double(ns) / 1e6; };
    std::fprintf(stderr,
                 "tarni: picture and sound: %zu cues, screen minus sound median %.1f ms "
                 "(10%% %.1f, 90%% %.1f, range %.1f to %.1f), %.0f%% within 10 ms; sound "
                 "delayed by %.1f ms at the end (%s)\n",
                 v.size(), ms(v[v.size() / 2]), ms(v[v.size() / 10]), ms(v[v.size() * 9 / 10]),
                 ms(v.front()), ms(v.back()), 100.0 * double(within) / double(v.size()),
                 ms(audio_delay_ns()), g_av.follow ? "measured" : "as given");
}

}  // namespace detail
}  // namespace vpc
