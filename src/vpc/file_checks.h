// What the program asks of the host's file system, in one place: whether a path is a
// directory or a regular file (or why it cannot be looked at), its size, and the
// directory the program runs from.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace vpc::files {

inline bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}
// Why a path cannot be looked at (its errno, 0 when it can): ENOENT when nothing is
// there, ELOOP for a loop of symbolic links, EACCES, ...
inline int stat_error(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
}
// Nothing at all is under the name (not a loop or a directory we may not search).
inline bool absent(const std::string& path) {
    const int e = stat_error(path);
    return e == ENOENT || e == ENOTDIR;
}
inline bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
inline bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
// 0 when the path cannot be read.
inline uint64_t size_of(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}
// The directory of the running program (from /proc/self/exe), "" when unknown.
inline std::string program_directory() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    const std::string p(buf, size_t(n));
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : p.substr(0, slash);
}

}  // namespace vpc::files
