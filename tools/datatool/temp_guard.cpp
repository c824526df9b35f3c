#include "temp_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace datatool {

namespace {

constexpr int max_paths = 16;
constexpr size_t max_path_bytes = 4096;
char paths[max_paths][max_path_bytes];
std::atomic<int> path_count{0};

// Removes the registered paths in reverse order (files before their directory; a
// released slot is empty), then ends the program with the status of the rule of
// every tarni program: 128 + the signal.
void on_signal(int sig) {
    for (int i = path_count.load(std::memory_order_relaxed) - 1; i >= 0; --i) {
        if (!paths[i][0]) continue;
        if (::unlink(paths[i]) != 0) ::rmdir(paths[i]);
    }
    ::_exit(128 + sig);
}

// The mode a plain fopen would have given the file (0666 less the umask).
mode_t new_file_mode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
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
    const int n = path_count.load(std::memory_order_relaxed);
    if (n >= max_paths || path.size() >= max_path_bytes) return false;
    std::memcpy(paths[n], path.c_str(), path.size() + 1);
    path_count.store(n + 1, std::memory_order_relaxed);
    return true;
}

void release_temp_path(const std::string& path) {
    int n = path_count.load(std::memory_order_relaxed);
    for (int i = n - 1; i >= 0; --i) {
        if (path == paths[i]) {
            paths[i][0] = '\0';
            break;
        }
    }
    while (n > 0 && !paths[n - 1][0]) --n;
    path_count.store(n, std::memory_order_relaxed);
}

void clear_temp_paths() {
    path_count.store(0, std::memory_order_relaxed);
}

std::string write_via_temporary(const std::string& path,
                                const std::function<std::string(const std::string&)>& write) {
    const std::filesystem::path target(path);
    std::string name = ".";
    name += target.filename().string();
    name += ".tarni-data-XXXXXX";
    std::string tmp = (target.parent_path() / name).string();
    // Signals wait while the temporary is made and registered, so none is missed.
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, &old);
    const int fd = ::mkstemp(tmp.data());
    const int error = errno;
    const bool guarded = fd >= 0 && guard_temp_path(tmp);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0) return std::string("cannot write: ") + std::strerror(error);
    const bool moded = ::fchmod(fd, new_file_mode()) == 0;
    ::close(fd);
    std::string problem;
    if (!guarded)
        problem = "cannot write: the path is too long for a temporary file";
    else if (!moded)
        problem = std::string("cannot write: ") + std::strerror(errno);
    else
        problem = write(tmp);
    if (problem.empty() && ::rename(tmp.c_str(), path.c_str()) != 0)
        problem = std::string("cannot write: ") + std::strerror(errno);
    sigprocmask(SIG_BLOCK, &block, &old);
    if (!problem.empty()) ::unlink(tmp.c_str());
    if (guarded) release_temp_path(tmp);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return problem;
}

}  // namespace datatool
