#include "temp_guard.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace datatool {

namespace {

constexpr int max_paths = 16;
constexpr size_t max_path_bytes = 4096;
char paths[max_paths][max_path_bytes];
std::atomic<int> path_count{0};

// Removes the registered paths in reverse order (files before their directory),
// then ends the process by the same signal so its status tells why.
void on_signal(int sig) {
    for (int i = path_count.load(std::memory_order_relaxed) - 1; i >= 0; --i) {
        if (::unlink(paths[i]) != 0) ::rmdir(paths[i]);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void install_temp_cleanup() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, on_signal);
}

bool guard_temp_path(const std::string& path) {
    const int n = path_count.load(std::memory_order_relaxed);
    if (n >= max_paths || path.size() >= max_path_bytes) return false;
    std::memcpy(paths[n], path.c_str(), path.size() + 1);
    path_count.store(n + 1, std::memory_order_relaxed);
    return true;
}

void clear_temp_paths() {
    path_count.store(0, std::memory_order_relaxed);
}

}  // namespace datatool
