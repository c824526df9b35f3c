// What the program asks of the host's file system, in one place: whether a path is a
// directory or a regular file, its size, and the directory the program runs from.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace vpc::files {

inline bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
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
