// Child programs of the platform layer (the video encoder): started without a shell,
// so file names are passed as they are, and never outliving the program.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vpc::detail {

// The full path of an executable of this name on PATH, or "" when there is none.
std::string find_program(const char* name);
inline bool program_exists(const char* name) {
    return !find_program(name).empty();
}

// Starts args[0] (looked up on PATH). With stdin_fd, its standard input is a pipe
// whose write end (non-blocking, close-on-exec) is returned there; without, it reads
// /dev/null. pass_fds become the child's descriptors 3, 4, ... in order. The child
// runs in its own process group, so a Ctrl+C at the terminal reaches only us and we
// end it in order, and the kernel kills it if we die first. env_extra ("NAME=value")
// is added to our environment for the child, replacing a variable of that name.
// Returns the pid, or -1.
pid_t spawn(const std::vector<std::string>& args, int* stdin_fd,
            const std::vector<int>& pass_fds = {}, const std::vector<std::string>& env_extra = {});
// Waits for the child and returns its exit status (128 + signal if it was killed).
int wait_for(pid_t pid);
// Like wait_for, but gives up after timeout_ms: false (the child still runs).
bool wait_for_within(pid_t pid, int timeout_ms, int* status);
// Kills the child (SIGKILL) if it still runs and reaps it.
void kill_and_reap(pid_t pid);
// Kills and reaps every child still running (the last resort of every exit path).
void kill_all_children();

enum class write_result { ok, closed, stalled, stopped };
// Writes all n bytes to a non-blocking pipe. Gives up when the reader has gone
// (closed), takes nothing for stall_ms (stalled), or stop() turns true (stopped;
// looked at every 100 ms while the pipe is full). written, if given, gets the bytes
// written. Safe to call for different pipes on different threads, as are spawn and
// the waits and kills.
write_result write_all(int fd, const uint8_t* p, size_t n, int stall_ms, bool (*stop)(),
                       size_t* written = nullptr);

}  // namespace vpc::detail
