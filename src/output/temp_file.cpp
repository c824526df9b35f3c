// Unnamed temporary files, linked into place when complete.
#include "output/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vpc::detail {

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool temp_file::create(const std::string& dir, const std::string& what) {
    fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // publish can name an unnamed file only through /proc/self/fd, so without that directory the
    // named fallback is used instead.
    if (fd >= 0 && access("/proc/self/fd", X_OK) == 0) return true;
    if (fd >= 0) close(fd);
    const std::string fallback = dir + "/.tarni-" + std::to_string(getpid()) + "-" + what + ".tmp";
    fd = open(fallback.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    named = fallback;
    return true;
}

// Resets both fields, so a second call does nothing. After a publish it just closes the descriptor
// and the published file stays.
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
    // The /proc entry is a symbolic link, hence AT_SYMLINK_FOLLOW to link the file itself. linkat
    // never replaces an existing name; that case goes on below through a side name in the same
    // directory, which rename then moves over the old file in one step.
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, out.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return false;
    // Short, so a name that fits leaves room for it (checked at the start).
    const std::string side = directory_of(out) + "/.tarni-" + std::to_string(getpid()) + ".tmp";
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, side.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return false;
    if (rename(side.c_str(), out.c_str()) != 0) {
        // unlink may change errno, and the caller reports the rename's error.
        int e = errno;
        unlink(side.c_str());
        errno = e;
        return false;
    }
    return true;
}

}  // namespace vpc::detail
