#include "vpc/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vpc {
namespace {

const char* kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

std::string bytes_text(uint64_t n) {
    if (n >= (1u << 20) && n % (1u << 20) == 0) return std::to_string(n >> 20) + " MiB";
    return std::to_string(n) + " bytes";
}

}  // namespace

std::FILE* open_input_file(const std::string& path, uint64_t max_bytes, uint64_t& size,
                           std::string& error) {
    size = 0;
    // O_NONBLOCK: a FIFO or a device opens at once instead of waiting for a writer;
    // the file is refused below before anything is read from it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        error = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        error = "is a directory";
    } else if (!S_ISREG(st.st_mode)) {
        error = std::string("is not a regular file (") + kind_of(st.st_mode) + ")";
    } else if (uint64_t(st.st_size) > max_bytes) {
        error = "holds " + std::to_string(uint64_t(st.st_size)) + " bytes, more than the " +
                bytes_text(max_bytes) + " such a file may have";
    } else {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        if (std::FILE* f = fdopen(fd, "rb")) {
            size = uint64_t(st.st_size);
            return f;
        }
        error = std::strerror(errno);
    }
    ::close(fd);
    return nullptr;
}

}  // namespace vpc
