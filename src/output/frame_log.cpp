#include "output/frame_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include "vpc/vpc.h"

namespace vpc {
namespace {

// Columns a host adds to a real-time frame log (the window's sound and screen instants).
struct extra_columns {
    const char* header = "";
    std::string (*line)(uint64_t k) = nullptr;
};
extra_columns g_extra_columns;

// A window run's lines wait this many refreshes for their picture's screen time.
constexpr uint64_t held_refreshes = 12;

struct held_line {
    uint64_t k;
    std::string text, late;
    bool note = false;  // a line of its own (a jump), without the host's columns
};

struct frame_log {
    FILE* f = nullptr;
    bool host_columns = false;
    bool late_column = false;  // real time: each line ends with late_ms
    std::deque<held_line> held;
};
frame_log g_log;

void write_held_lines(uint64_t before) {
    while (!g_log.held.empty() && g_log.held.front().k < before) {
        const held_line& line = g_log.held.front();
        if (line.note)
            std::fprintf(g_log.f, "%s\n", line.text.c_str());
        else
            std::fprintf(g_log.f, "%s%s%s\n", line.text.c_str(),
                         g_extra_columns.line(line.k).c_str(), line.late.c_str());
        g_log.held.pop_front();
    }
}

}  // namespace

void set_frame_log_columns(const char* header, std::string (*line)(uint64_t k)) {
    g_extra_columns = {header, line};
}

namespace detail {

void frame_log_open(const std::string& path, bool real_time) {
    g_log.f = std::fopen(path.c_str(), "w");
    if (!g_log.f) fatal("cannot write %s: %s", path.c_str(), std::strerror(errno));
    g_log.host_columns = real_time && g_extra_columns.line != nullptr;
    g_log.late_column = real_time;
    std::fprintf(g_log.f, "frame time_ms mode cue0 cue1 cue2 cue3 cue5 cue7 hash%s%s\n",
                 g_log.host_columns ? g_extra_columns.header : "",
                 g_log.late_column ? " late_ms" : "");
}

bool frame_log_is_open() {
    return g_log.f != nullptr;
}

void frame_log_write(uint64_t k, uint64_t t_ns, const visible_frame& frame, uint64_t hash,
                     const int32_t f[6]) {
    const char* mode = frame.mode == video_mode::text     ? "text"
                       : frame.mode == video_mode::mode13 ? "13h"
                                                          : "101h";
    char line[160];
    std::snprintf(line, sizeof line, "%llu %llu.%03llu %s %d %d %d %d %d %d %016llx",
                  (unsigned long long)k, (unsigned long long)(t_ns / 1000000),
                  (unsigned long long)(t_ns / 1000 % 1000), mode, f[0], f[1], f[2], f[3], f[4],
                  f[5], (unsigned long long)hash);
    std::string late;
    if (g_log.late_column) {
        // Rounded up to the microsecond: any lateness at all reads as late.
        const uint64_t ns = (refresh_late_ns() + 999) / 1000 * 1000;
        char text[32];
        std::snprintf(text, sizeof text, " %llu.%03llu", (unsigned long long)(ns / 1000000),
                      (unsigned long long)(ns / 1000 % 1000));
        late = text;
    }
    if (g_log.host_columns) {
        g_log.held.push_back({k, line, late});
        if (k >= held_refreshes) write_held_lines(k - held_refreshes);
    } else {
        std::fprintf(g_log.f, "%s%s\n", line, late.c_str());
    }
}

void frame_log_note(const std::string& text) {
    if (!g_log.f) return;
    if (g_log.host_columns && !g_log.held.empty()) {
        held_line note{g_log.held.back().k, text, "", true};
        g_log.held.push_back(note);
    } else {
        std::fprintf(g_log.f, "%s\n", text.c_str());
    }
}

void frame_log_close() {
    if (!g_log.f) return;
    write_held_lines(UINT64_MAX);
    std::fclose(g_log.f);
    g_log.f = nullptr;
}

}  // namespace detail
}  // namespace vpc
