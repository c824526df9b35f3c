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
#include <mutex>

extern char** environ;

namespace vpc::detail {
namespace {

// Started and not yet reaped; the video's encoders are started and reaped on their
// own threads.
std::mutex g_children_lock;
std::vector<pid_t> g_children;

void forget(pid_t pid) {
    std::lock_guard<std::mutex> hold(g_children_lock);
    g_children.erase(std::remove(g_children.begin(), g_children.end(), pid), g_children.end());
}

bool is_child(pid_t pid) {
    std::lock_guard<std::mutex> hold(g_children_lock);
    return std::find(g_children.begin(), g_children.end(), pid) != g_children.end();
}

int decode_status(int status) {
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Everything the child does between fork and exec: async-signal-safe calls only.
// moved: room for n_pass descriptors, allocated before fork.
[[noreturn]] void child_main(const char* path, char* const* argv, char* const* envp, pid_t parent,
                             int in_fd, const int* pass, size_t n_pass, int* moved, int report_fd) {
    // Die with us, even after a SIGKILL that leaves no chance to clean up.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    setpgid(0, 0);
    // Ignored signals stay ignored across exec: give the child the defaults.
    for (int sig : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Move the passed descriptors out of the way first (above every target), so 3,
    // 4, ... can be filled in any order.
    const int above = std::max(64, int(3 + n_pass));
    report_fd = fcntl(report_fd, F_DUPFD_CLOEXEC, above);
    for (size_t i = 0; i < n_pass; ++i) moved[i] = fcntl(pass[i], F_DUPFD_CLOEXEC, above);
    if (dup2(in_fd, 0) < 0) _exit(127);
    for (size_t i = 0; i < n_pass; ++i)
        if (moved[i] < 0 || dup2(moved[i], int(3 + i)) < 0) _exit(127);
    // Nothing else of ours leaks into the child (the report pipe and the moved copies
    // close on exec).
    for (int fd = int(3 + n_pass); fd < above; ++fd)
        if (fd != report_fd) close(fd);
#ifdef SYS_close_range
    syscall(SYS_close_range, unsigned(above), ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
#endif
    execve(path, argv, envp);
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

pid_t spawn(const std::vector<std::string>& args, int* stdin_fd, const std::vector<int>& pass_fds,
            const std::vector<std::string>& env_extra) {
    if (args.empty() || pass_fds.size() > 1000) return -1;
    const std::string path = find_program(args[0].c_str());
    if (path.empty()) return -1;
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Built before fork: the child may only make async-signal-safe calls.
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const auto& x : env_extra) {
            const size_t eq = x.find('=');
            replaced = replaced || (std::strncmp(*e, x.c_str(), eq + 1) == 0);
        }
        if (!replaced) envp.push_back(*e);
    }
    for (const auto& x : env_extra) envp.push_back(const_cast<char*>(x.c_str()));
    envp.push_back(nullptr);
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
    std::vector<int> moved(pass_fds.size() + 1);
    const pid_t parent = getpid();
    // Registered under the lock, so kill_all_children on another thread never misses it.
    std::unique_lock<std::mutex> hold(g_children_lock);
    pid_t pid = fork();
    if (pid == 0)
        child_main(path.c_str(), argv.data(), envp.data(), parent, in[0], pass_fds.data(),
                   pass_fds.size(), moved.data(), report[1]);
    if (pid > 0) g_children.push_back(pid);
    hold.unlock();
    close(report[1]);
    close(in[0]);
    if (pid > 0) {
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
    if (pid <= 0 || !is_child(pid)) return;
    kill(pid, SIGKILL);
    wait_for(pid);
}

void kill_all_children() {
    for (;;) {
        pid_t pid;
        {
            std::lock_guard<std::mutex> hold(g_children_lock);
            if (g_children.empty()) return;
            pid = g_children.back();
        }
        kill_and_reap(pid);
    }
}

write_result write_all(int fd, const uint8_t* p, size_t n, int stall_ms, bool (*stop)(),
                       size_t* written) {
    auto last_progress = std::chrono::steady_clock::now();
    if (written) *written = 0;
    while (n) {
        ssize_t r = write(fd, p, n);
        if (r > 0) {
            p += r;
            n -= size_t(r);
            if (written) *written += size_t(r);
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
