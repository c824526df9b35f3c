#include "output/progress.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "vpc/internal.h"
#include "vpc/options.h"

namespace vpc::detail {
namespace {

// The progress of a render on stderr: on a terminal one line rewritten a few times a
// second; otherwise (a log file, a pipe) a line at the start, at every tenth of the
// way and at the end, so a log holds no stream of carriage returns.
//
// The end is an estimate: the show ends at its last cue, which only playing the
// module finds. The module's own length (from the music kit) is where the music
// ends, a little after the last cue (247 s against 244 s for the default one), and
// --until N ends it earlier; the percentage can therefore end a little short of 100.
struct progress_state {
    bool tty = false;
    std::chrono::steady_clock::time_point first_wall, last_line;
    uint64_t first_t = 0;  // show time of the first refresh written
    uint64_t first_k = 0;
    uint64_t music_end = 0;  // estimated end of the music, 0 = unknown
    int next_tenth = 1;
    bool line_open = false;  // a terminal line waits for its newline
    bool gone = false;       // stderr failed (a pipe whose reader has left): stop reporting
};

progress_state g_prog;

// The progress is for whoever reads stderr: once it cannot be written (the reader of a
// pipe has gone, SIGPIPE being ignored), the render goes on without it.
__attribute__((format(printf, 1, 2))) void say(const char* fmt, ...) {
    if (g_prog.gone) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    if (std::fflush(stderr) != 0 || std::ferror(stderr)) {
        g_prog.gone = true;
        g_prog.line_open = false;
        std::clearerr(stderr);
    }
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

std::string clock_text(double s, bool tenths) {
    if (s < 0) s = 0;
    char text[32];
    if (tenths)
        std::snprintf(text, sizeof text, "%d:%04.1f", int(s / 60), s - 60 * int(s / 60));
    else
        std::snprintf(text, sizeof text, "%d:%02d", int(s / 60), int(s) % 60);
    return text;
}

namespace {

// The estimated show time at which the render ends, 0 when unknown.
uint64_t estimated_end(uint64_t k, uint64_t t) {
    const options& o = current_options();
    uint64_t end = g_prog.music_end;
    if (o.until >= 0 && int64_t(k) <= o.until) {
        const uint64_t period = detail::refresh_start_ns(k + 1) - detail::refresh_start_ns(k);
        const uint64_t until_end = t + uint64_t(o.until - int64_t(k) + 1) * period;
        if (end == 0 || until_end < end) end = until_end;
    }
    return end;
}

}  // namespace

void progress_start(bool tty) {
    g_prog.tty = tty;
}

void progress_set_music_end(uint64_t end_ns) {
    g_prog.music_end = end_ns;
}

void progress_end_line() {
    if (g_prog.line_open) say("\n");
    g_prog.line_open = false;
}

void progress_refresh(const std::string& out, uint64_t k, uint64_t t, bool first, int stage) {
    const auto now = std::chrono::steady_clock::now();
    if (first) {
        g_prog.first_t = t;
        g_prog.first_k = k;
        g_prog.first_wall = now;
    }
    const uint64_t end = estimated_end(k, t);
    const double span = end > g_prog.first_t ? double(end - g_prog.first_t) : 0;
    const double done = double(t - g_prog.first_t);
    const double fraction = span > 0 ? std::min(done / span, 0.999) : 0;
    const double wall = std::chrono::duration<double>(now - g_prog.first_wall).count();
    const double speed = wall > 0 ? done / 1e9 / wall : 0;
    char left[48] = "";
    if (span > 0 && speed > 0 && wall >= 1)
        std::snprintf(left, sizeof left, g_prog.tty ? ", %s left" : ", about %s left",
                      clock_text((span - done) / 1e9 / speed, false).c_str());
    if (g_prog.tty) {
        if (!first && now - g_prog.last_line < std::chrono::milliseconds(250)) return;
        g_prog.last_line = now;
        char pct[16] = "", rate[32] = "";
        if (span > 0) std::snprintf(pct, sizeof pct, "%3d%%  ", int(fraction * 100));
        if (wall >= 0.2) std::snprintf(rate, sizeof rate, ", %.1fx real time", speed);
        // Short enough for an 80-column terminal, or each rewrite would wrap.
        say("\rrendering %s%s%s%s, stage %d%s%s  ", pct, clock_text(double(t) / 1e9, true).c_str(),
            end ? " of about " : " of show",
            end ? clock_text(double(end) / 1e9, false).c_str() : "", stage, rate, left);
        g_prog.line_open = true;
    } else if (first) {
        say("rendering %s from %s (stage %d)%s%s of show\n", out.c_str(),
            clock_text(double(t) / 1e9, true).c_str(), stage, end ? " to about " : "",
            end ? clock_text(double(end) / 1e9, false).c_str() : "");
    } else if (span > 0 && fraction * 10 >= g_prog.next_tenth) {
        g_prog.next_tenth = int(fraction * 10) + 1;
        say("rendering %s: %d%%, %s of show, stage %d, %.1fx real time%s\n", out.c_str(),
            int(fraction * 100), clock_text(double(t) / 1e9, true).c_str(), stage, speed, left);
    }
}

void progress_seek(uint64_t t, int target_stage, int stage) {
    if (!g_prog.tty) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - g_prog.last_line < std::chrono::milliseconds(250)) return;
    g_prog.last_line = now;
    say("\rseeking to stage %d: %s of show, stage %d  ", target_stage,
        clock_text(double(t) / 1e9, true).c_str(), stage);
    g_prog.line_open = true;
}

void progress_final(uint64_t last_k, uint64_t last_t) {
    progress_end_line();
    const double wall = seconds_since(g_prog.first_wall);
    const double show = double(last_t - g_prog.first_t) / 1e9 + 1 / 70.086;
    say("rendered %s of show (refreshes %llu to %llu) in %.1f s: %.1fx real time\n",
        clock_text(show, true).c_str(), (unsigned long long)g_prog.first_k,
        (unsigned long long)last_k, wall, wall > 0 ? show / wall : 0.0);
}

}  // namespace vpc::detail
