#include "vpc/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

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

std::string too_large(uint64_t bytes, uint64_t max_bytes) {
    return "holds " + std::to_string(bytes) + " bytes, more than the " + bytes_text(max_bytes) +
           " such a file may have";
}

// Only the show's thread opens data files; not shared with the timer context.
bool g_holding = false;
held_input_files g_held;

// A stream over a held copy (an empty one has no buffer to read: /dev/null instead).
std::FILE* open_copy(const std::vector<uint8_t>& copy, uint64_t& size, std::string& error) {
    std::FILE* f = copy.empty() ? std::fopen("/dev/null", "rb")
                                : fmemopen(const_cast<uint8_t*>(copy.data()), copy.size(), "rb");
    if (!f) {
        error = std::strerror(errno);
        return nullptr;
    }
    size = copy.size();
    return f;
}

std::FILE* open_disk_file(const std::string& path, uint64_t max_bytes, uint64_t& size,
                          std::string& error);

// Reads the file whole into a new copy, kept for the later opens.
std::FILE* open_held(const std::string& path, uint64_t max_bytes, uint64_t& size,
                     std::string& error) {
    if (auto it = g_held.find(path); it != g_held.end()) {
        if (it->second->size() > max_bytes) {
            error = too_large(it->second->size(), max_bytes);
            return nullptr;
        }
        return open_copy(*it->second, size, error);
    }
    uint64_t disk_size = 0;
    std::FILE* f = open_disk_file(path, max_bytes, disk_size, error);
    if (!f) return nullptr;
    // One byte more than the size shows a file that grew while being read.
    auto copy = std::make_shared<std::vector<uint8_t>>(size_t(disk_size) + 1);
    const size_t have = std::fread(copy->data(), 1, copy->size(), f);
    const bool failed = std::ferror(f) != 0;
    const int read_errno = errno;
    std::fclose(f);
    if (failed) {
        error = std::string("read error: ") + std::strerror(read_errno);
        return nullptr;
    }
    if (have > disk_size) {
        error = "changed while being read";
        return nullptr;
    }
    copy->resize(have);
    std::FILE* stream = open_copy(*copy, size, error);
    if (stream) g_held[path] = std::move(copy);
    return stream;
}

}  // namespace

void hold_input_files(bool on) {
    g_holding = on;
    if (!on) g_held.clear();
}

held_input_files take_held_input_files() {
    return std::exchange(g_held, {});
}

void put_held_input_files(held_input_files files) {
    g_held = std::move(files);
}

std::FILE* open_input_file(const std::string& path, uint64_t max_bytes, uint64_t& size,
                           std::string& error) {
    if (g_holding) {
        size = 0;
        return open_held(path, max_bytes, size, error);
    }
    return open_disk_file(path, max_bytes, size, error);
}

namespace {

std::FILE* open_disk_file(const std::string& path, uint64_t max_bytes, uint64_t& size,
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
        error = too_large(uint64_t(st.st_size), max_bytes);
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

}  // namespace
}  // namespace vpc
