// Opening a file the program reads (data files, the module) so that no kind of file
// can block or flood it: the open never waits (a FIFO with no writer, a device), and
// anything but a regular file of sensible size is refused with the reason.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace vpc {

// Opens `path` for binary reading. Returns null with `error` set to the reason when it
// cannot be opened, "is a directory", "is not a regular file (a FIFO)" and the like,
// or when it holds more than max_bytes. On success `size` is its size in bytes.
std::FILE* open_input_file(const std::string& path, uint64_t max_bytes, uint64_t& size,
                           std::string& error);

}  // namespace vpc
