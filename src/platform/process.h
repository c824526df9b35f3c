// Child programs of the platform layer (the video encoder): started without a shell,
// so file names are passed as they are.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace vpc::detail {

// True when PATH holds an executable of this name.
bool program_exists(const char* name);
// Starts args[0] (looked up on PATH). With stdin_fd, its standard input is a pipe
// whose write end is returned there. Returns the pid, or -1.
pid_t spawn(const std::vector<std::string>& args, int* stdin_fd);
// Waits for the child and returns its exit status (128 + signal if it was killed).
int wait_for(pid_t pid);

}  // namespace vpc::detail
