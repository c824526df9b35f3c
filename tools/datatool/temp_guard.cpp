#include "temp_guard.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>

namespace datatool {

namespace {

constexpr int max_paths = 16;
constexpr size_t max_path_bytes = 4096;
char paths[max_paths][max_path_bytes];
bool trees[max_paths];
std::atomic<int> path_count{0};

// A directory entry as getdents64 returns it (the system call itself is
// async-signal-safe, unlike readdir).
struct dirent64_record {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

bool is_dot_or_dotdot(const char* n) {
    return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'));
}

// Removes name (relative to dir_fd) and, for a directory, what it holds, `depth`
// levels down. Only system calls: it runs in the signal handler too. Reading again
// from the start after each removal pass, since removing while reading may skip.
void remove_at(int dir_fd, const char* name, int depth) {
    if (::unlinkat(dir_fd, name, 0) == 0 || depth == 0) return;
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    alignas(8) char buf[8192];
    for (int pass = 0; pass < 64; ++pass) {
        bool removed = false;
        ::lseek(fd, 0, SEEK_SET);
        for (;;) {
            const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                const auto* d = reinterpret_cast<const dirent64_record*>(buf + at);
                at += d->reclen;
                if (is_dot_or_dotdot(d->name)) continue;
                remove_at(fd, d->name, depth - 1);
                removed = true;
            }
        }
        if (!removed) break;
    }
    ::close(fd);
    ::unlinkat(dir_fd, name, AT_REMOVEDIR);
}

// Removes the registered paths in reverse order (files before their directory; a
// released slot is empty), then ends the program with the status of the rule of
// every tarni program: 128 + the signal.
void on_signal(int sig) {
    for (int i = path_count.load(std::memory_order_relaxed) - 1; i >= 0; --i) {
        if (!paths[i][0]) continue;
        if (trees[i])
            remove_at(AT_FDCWD, paths[i], 2);
        else if (::unlink(paths[i]) != 0)
            ::rmdir(paths[i]);
    }
    ::_exit(128 + sig);
}

bool guard(const std::string& path, bool tree) {
    const int n = path_count.load(std::memory_order_relaxed);
    if (n >= max_paths || path.size() >= max_path_bytes) return false;
    std::memcpy(paths[n], path.c_str(), path.size() + 1);
    trees[n] = tree;
    path_count.store(n + 1, std::memory_order_relaxed);
    return true;
}

}  // namespace

void install_temp_cleanup() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // One handler at a time: a second signal waits until the first has cleaned up.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, sig);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored when the program started (nohup, a background job) stays so.
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
}

void hold_signals(bool hold) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

bool guard_temp_path(const std::string& path) {
    return guard(path, false);
}

bool guard_temp_tree(const std::string& path) {
    return guard(path, true);
}

void clear_temp_paths() {
    path_count.store(0, std::memory_order_relaxed);
}

void remove_temp_tree(const std::string& dir) {
    remove_at(AT_FDCWD, dir.c_str(), 2);
}

}  // namespace datatool
