// Unnamed temporary files, linked into place when complete.
#include "output/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vpc::detail {

bool temp_file::create(const std::string& dir, const std::string& fallback) {
    fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0 && access("/proc/self/fd", X_OK) == 0) return true;
    if (fd >= 0) close(fd);
    fd = open(fallback.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    named = fallback;
    return true;
}

std::string temp_file::child_path(int child_fd) const {
    return named.empty() ? "/dev/fd/" + std::to_string(child_fd) : named;
}

void temp_file::discard() {
    if (fd >= 0) close(fd);
    fd = -1;
    if (!named.empty()) unlink(named.c_str());
    named.clear();
}

bool temp_file::publish(const std::string& out) {
    if (!named.empty()) {
        if (rename(named.c_str(), out.c_str()) != 0) return false;
        named.clear();
        return true;
    }
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, out.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return false;
    const std::string side = out + ".tarni-" + std::to_string(getpid());
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, side.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return false;
    if (rename(side.c_str(), out.c_str()) != 0) {
        int e = errno;
        unlink(side.c_str());
        errno = e;
        return false;
    }
    return true;
}

}  // namespace vpc::detail
