// Child programs: lookup on PATH, spawn without a shell, reaping.
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Finds, starts and reaps child programs without a shell, so arguments need no quoting. A caller
// that asks for a stdin pipe owns the write end and must close it before wait_for if the child
// reads until end of file.
extern char** environ;

namespace vpc::detail {

bool program_exists(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    for (const char* dir = path;; ++dir) {
        const char* end = std::strchr(dir, ':');
        size_t len = end ? size_t(end - dir) : std::strlen(dir);
        char full[4096];
        // An empty PATH entry means the current directory, so "/bin::/usr/bin" also tries
        // "./name".
        int n = len ? std::snprintf(full, sizeof full, "%.*s/%s", int(len), dir, name)
                    : std::snprintf(full, sizeof full, "./%s", name);
        if (n > 0 && size_t(n) < sizeof full && access(full, X_OK) == 0) return true;
        if (!end) return false;
        dir = end;
    }
}

pid_t spawn(const std::vector<std::string>& args, int* stdin_fd) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (stdin_fd) {
        if (pipe(fds) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        // The child must not keep the write end of its own stdin pipe, or it would never see end
        // of file.
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    }
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (stdin_fd) {
        // With the parent's read end closed, writing after the child has gone fails instead of
        // filling the pipe and blocking.
        close(fds[0]);
        if (rc != 0) {
            close(fds[1]);
            return -1;
        }
        *stdin_fd = fds[1];
    }
    return rc == 0 ? pid : -1;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Same convention as a shell: a child killed by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace vpc::detail
