// Child programs: lookup on PATH, start without a shell, bounded writes, reaping.
#include "output/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace vpc::detail {
namespace {

std::vector<pid_t> g_children;  // started and not yet reaped

void forget(pid_t pid) {
    g_children.erase(std::remove(g_children.begin(), g_children.end(), pid), g_children.end());
}

int decode_status(int status) {
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Everything the child does between fork and exec: async-signal-safe calls only.
[[noreturn]] void child_main(const char* path, char* const* argv, pid_t parent, int in_fd,
                             const int* pass, size_t n_pass, int report_fd) {
    // Die with us, even after a SIGKILL that leaves no chance to clean up.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    setpgid(0, 0);
    // Ignored signals stay ignored across exec: give the child the defaults.
    for (int sig : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Move the passed descriptors out of the way first, so 3, 4, ... can be filled
    // in any order.
    report_fd = fcntl(report_fd, F_DUPFD_CLOEXEC, 64);
    int moved[8];
    for (size_t i = 0; i < n_pass; ++i) moved[i] = fcntl(pass[i], F_DUPFD_CLOEXEC, 64);
    if (dup2(in_fd, 0) < 0) _exit(127);
    for (size_t i = 0; i < n_pass; ++i)
        if (moved[i] < 0 || dup2(moved[i], int(3 + i)) < 0) _exit(127);
    // Nothing else of ours leaks into the child (the report pipe closes on exec).
    for (int fd = int(3 + n_pass); fd < 64; ++fd)
        if (fd != report_fd) close(fd);
#ifdef SYS_close_range
    syscall(SYS_close_range, 64u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
#endif
    execve(path, argv, environ);
    int err = errno;
    ssize_t ignored = write(report_fd, &err, sizeof err);
    (void)ignored;
    _exit(127);
}

}  // namespace

std::string find_program(const char* name) {
    if (std::strchr(name, '/')) return access(name, X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    if (!path) return "";
    for (const char* dir = path;; ++dir) {
        const char* end = std::strchr(dir, ':');
        size_t len = end ? size_t(end - dir) : std::strlen(dir);
        std::string full = len ? std::string(dir, len) + "/" + name : std::string("./") + name;
        if (access(full.c_str(), X_OK) == 0) return full;
        if (!end) return "";
        dir = end;
    }
}

pid_t spawn(const std::vector<std::string>& args, int* stdin_fd, const std::vector<int>& pass_fds) {
    if (args.empty() || pass_fds.size() > 8) return -1;
    const std::string path = find_program(args[0].c_str());
    if (path.empty()) return -1;
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int in[2] = {-1, -1};
    if (stdin_fd) {
        if (pipe2(in, O_CLOEXEC) != 0) return -1;
    } else {
        in[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (in[0] < 0) return -1;
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        for (int fd : in)
            if (fd >= 0) close(fd);
        return -1;
    }
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0)
        child_main(path.c_str(), argv.data(), parent, in[0], pass_fds.data(), pass_fds.size(),
                   report[1]);
    close(report[1]);
    close(in[0]);
    if (pid > 0) {
        g_children.push_back(pid);
        setpgid(pid, pid);  // also here, so it holds before the child runs
        int err = 0;
        ssize_t r;
        while ((r = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
        }
        if (r > 0) {  // exec failed
            wait_for(pid);
            pid = -1;
        }
    }
    close(report[0]);
    if (pid < 0) {
        if (in[1] >= 0) close(in[1]);
        return -1;
    }
    if (stdin_fd) {
        fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
        *stdin_fd = in[1];
    }
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    forget(pid);
    return r < 0 ? 128 : decode_status(status);
}

bool wait_for_within(pid_t pid, int timeout_ms, int* status) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            forget(pid);
            if (status) *status = r < 0 ? 128 : decode_status(st);
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        usleep(5000);
    }
}

void kill_and_reap(pid_t pid) {
    if (pid <= 0) return;
    if (std::find(g_children.begin(), g_children.end(), pid) == g_children.end()) return;
    kill(pid, SIGKILL);
    wait_for(pid);
}

void kill_all_children() {
    while (!g_children.empty()) kill_and_reap(g_children.back());
}

write_result write_all(int fd, const uint8_t* p, size_t n, int stall_ms, bool (*stop)()) {
    auto last_progress = std::chrono::steady_clock::now();
    while (n) {
        ssize_t r = write(fd, p, n);
        if (r > 0) {
            p += r;
            n -= size_t(r);
            last_progress = std::chrono::steady_clock::now();
            continue;
        }
        if (r < 0 && errno == EPIPE) return write_result::closed;
        if (r < 0 && errno != EAGAIN && errno != EINTR) return write_result::closed;
        if (stop && stop()) return write_result::stopped;
        if (std::chrono::steady_clock::now() - last_progress > std::chrono::milliseconds(stall_ms))
            return write_result::stalled;
        pollfd pfd{fd, POLLOUT, 0};
        int pr = poll(&pfd, 1, 100);
        if (pr > 0 && (pfd.revents & (POLLERR | POLLNVAL))) return write_result::closed;
    }
    return write_result::ok;
}

}  // namespace vpc::detail
