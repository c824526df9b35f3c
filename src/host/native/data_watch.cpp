// --watch (see data_watch.h): polling, not inotify, so a file replaced by rename, one
// removed and put back, or a directory on a network file system are all seen alike.
#include "host/native/data_watch.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "vpc/internal.h"
#include "vpc/jump.h"

namespace vpc::detail {
namespace {

constexpr uint64_t look_every_ns = 50000000;  // 50 ms
constexpr uint64_t settle_ns = 150000000;     // unchanged this long: the pack is done

// What tells a file's content changed without reading it (missing: all zero).
struct file_state {
    uint64_t dev = 0, ino = 0, size = 0;
    int64_t mtime_s = 0, mtime_ns = 0;
    bool present = false;
    bool operator==(const file_state&) const = default;
};

struct watched {
    std::string path;
    file_state loaded;  // as the show last read it (or was told to)
    file_state seen;    // at the latest look
};

std::vector<watched> g_files;
uint64_t g_next_look_ns = 0;
uint64_t g_last_change_ns = 0;  // when a look last found something new
bool g_changed = false;         // some file differs from what the show read

uint64_t steady_ns() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

file_state state_of(const std::string& path) {
    struct stat st {};
    file_state s;
    if (::stat(path.c_str(), &st) != 0) return s;
    s.present = true;
    s.dev = uint64_t(st.st_dev);
    s.ino = uint64_t(st.st_ino);
    s.size = uint64_t(st.st_size);
    s.mtime_s = int64_t(st.st_mtim.tv_sec);
    s.mtime_ns = int64_t(st.st_mtim.tv_nsec);
    return s;
}

// The file's name without its directory, for the message.
std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void data_watch_start(const std::vector<std::string>& paths) {
    g_files.clear();
    for (const std::string& p : paths) {
        const file_state s = state_of(p);
        g_files.push_back({p, s, s});
    }
    g_changed = false;
    g_next_look_ns = 0;
}

void data_watch_poll() {
    if (g_files.empty()) return;
    const uint64_t now = steady_ns();
    if (now < g_next_look_ns) return;
    g_next_look_ns = now + look_every_ns;
    for (watched& f : g_files) {
        const file_state s = state_of(f.path);
        if (s == f.seen) continue;
        f.seen = s;
        g_last_change_ns = now;
        g_changed = true;
    }
    if (!g_changed || now - g_last_change_ns < settle_ns) return;
    // Still for long enough: the first file that differs names the change. A file
    // changed and put back as it was is no change.
    const watched* first = nullptr;
    for (watched& f : g_files) {
        if (!first && !(f.seen == f.loaded)) first = &f;
        f.loaded = f.seen;
    }
    g_changed = false;
    if (!first) return;
    const int32_t going = jump_target();
    int32_t stage = going >= 0 ? going : seek_stage_now();
    if (stage > 33) stage = 33;  // past the last stage: F5 starts the last again
    std::fprintf(stderr, "tarni: --watch: %s changed: reloading stage %d\n",
                 base_name(first->path).c_str(), int(stage));
    press_jump_key(jump_key::reload);
}

}  // namespace vpc::detail
