#include "output/frame_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
// Lines are written in blocks of about this size, as a stdio stream would.
constexpr size_t block_bytes = 4096;

struct held_line {
    uint64_t k;
    std::string text, late;
    bool note = false;  // a line of its own (a jump), without the host's columns
};

// The log is written through its descriptor, not stdio: after a failed write exactly
// the bytes the file took are known, and nothing buffered is retried behind our back.
struct frame_log {
    int fd = -1;
    std::string path;
    std::string pending;  // lines not yet written
    std::string error;    // the first failure
    bool made = false;    // this run made the file (an earlier one stays until the first line)
    bool began = false;   // the header has been written
    bool host_columns = false;
    bool late_column = false;  // real time: each line ends with late_ms
    bool flush_next = false;   // real time, after a jump note: the next line at once
    std::deque<held_line> held;
};
frame_log g_log;

bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t r = ::write(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r == 0) errno = ENOSPC;
            return false;
        }
        p += r;
        n -= size_t(r);
    }
    return true;
}

void fail(int err) {
    if (g_log.error.empty()) g_log.error = "cannot write " + g_log.path + ": " + std::strerror(err);
    g_log.pending.clear();
}

void flush_pending() {
    if (!g_log.error.empty() || g_log.pending.empty()) return;
    if (!write_all(g_log.fd, g_log.pending.data(), g_log.pending.size())) fail(errno);
    g_log.pending.clear();
}

void add_line(const std::string& line) {
    if (!g_log.error.empty()) return;
    g_log.pending += line;
    if (g_log.pending.size() >= block_bytes) flush_pending();
}

void write_held_lines(uint64_t before) {
    while (!g_log.held.empty() && g_log.held.front().k < before) {
        const held_line& line = g_log.held.front();
        if (line.note)
            add_line(line.text + "\n");
        else
            add_line(line.text + g_extra_columns.line(line.k) + line.late + "\n");
        g_log.held.pop_front();
    }
}

}  // namespace

void set_frame_log_columns(const char* header, std::string (*line)(uint64_t k)) {
    g_extra_columns = {header, line};
}

namespace detail {

bool frame_log_open(const std::string& path, bool real_time) {
    g_log = frame_log();
    g_log.path = path;
    g_log.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    g_log.made = g_log.fd >= 0;
    if (g_log.fd < 0 && errno == EEXIST) g_log.fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (g_log.fd < 0) {
        fail(errno);
        return false;
    }
    g_log.host_columns = real_time && g_extra_columns.line != nullptr;
    g_log.late_column = real_time;
    return true;
}

bool frame_log_begin() {
    if (g_log.fd < 0 || g_log.began) return g_log.error.empty();
    g_log.began = true;
    struct stat st;
    if (::fstat(g_log.fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(g_log.fd, 0) != 0) {
        fail(errno);
        return false;
    }
    add_line(std::string("frame time_ms mode cue0 cue1 cue2 cue3 cue5 cue7 hash") +
             (g_log.host_columns ? g_extra_columns.header : "") +
             (g_log.late_column ? " late_ms" : "") + "\n");
    // At once: a log that cannot be written at all (a full disk, /dev/full) is found at
    // the first refresh, not a few seconds later.
    flush_pending();
    return g_log.error.empty();
}

void frame_log_abandon() {
    if (g_log.fd < 0 || g_log.began) return;
    ::close(g_log.fd);
    g_log.fd = -1;
    if (g_log.made) ::unlink(g_log.path.c_str());
}

bool frame_log_began() {
    return g_log.began;
}

bool frame_log_is_open() {
    return g_log.fd >= 0;
}

bool frame_log_write(uint64_t k, uint64_t t_ns, const visible_frame& frame, uint64_t hash,
                     const int32_t f[6]) {
    if (!g_log.began && !frame_log_begin()) return false;
    if (!g_log.error.empty()) return false;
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
        add_line(line + late + "\n");
        // A jump's first refresh is written at once: whoever follows the log in real
        // time (a creator's edit loop) sees the replayed stage begin when it does.
        if (g_log.flush_next) flush_pending();
    }
    g_log.flush_next = false;
    return g_log.error.empty();
}

void frame_log_note(const std::string& text) {
    if (g_log.fd < 0 || !g_log.began) return;
    if (g_log.host_columns && !g_log.held.empty()) {
        held_line note{g_log.held.back().k, text, "", true};
        g_log.held.push_back(note);
    } else {
        add_line(text + "\n");
        g_log.flush_next = g_log.late_column;
    }
}

bool frame_log_close() {
    if (g_log.fd < 0) return g_log.error.empty();
    if (!g_log.began) {
        frame_log_abandon();
        return g_log.error.empty();
    }
    write_held_lines(UINT64_MAX);
    flush_pending();
    if (::close(g_log.fd) != 0 && g_log.error.empty()) fail(errno);
    g_log.fd = -1;
    g_log.held.clear();
    return g_log.error.empty();
}

std::string frame_log_error() {
    return g_log.error;
}

int64_t frame_log_cut(const std::string& path, int64_t last) {
    // Only a regular file is cut (not a device or a pipe, which would block a read).
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -2;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -2;
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            ::close(fd);
            return -2;
        }
        if (r == 0) break;
        text.append(buf, size_t(r));
    }
    // Whole lines only: the header, then refresh lines up to `last`.
    size_t keep = 0;
    int64_t kept = -2;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        if (kept == -2) {
            kept = -1;  // the header
        } else if (text[start] == '#') {
            start = end + 1;  // a note (a jump) stays only with a refresh after it
            continue;
        } else {
            const int64_t k = std::strtoll(text.c_str() + start, nullptr, 10);
            if (k > last) break;
            kept = k;
        }
        keep = end + 1;
        start = end + 1;
    }
    const bool cut = ::ftruncate(fd, off_t(keep)) == 0;
    if (::close(fd) != 0 || !cut) return -2;
    return kept;
}

}  // namespace detail
}  // namespace vpc
