// Opening a file the program reads (data files, the module) so that no kind of file
// can block or flood it: the open never waits (a FIFO with no writer, a device), and
// anything but a regular file of sensible size is refused with the reason.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vpc {

// Opens `path` for binary reading. Returns null with `error` set to the reason when it
// cannot be opened, "is a directory", "is not a regular file (a FIFO)" and the like,
// or when it holds more than max_bytes. On success `size` is its size in bytes.
std::FILE* open_input_file(const std::string& path, uint64_t max_bytes, uint64_t& size,
                           std::string& error);

// Holding (the show turns it on for its run): a file is read whole the first time it is
// opened and the copy kept; later opens of the same path read the copy. So the show
// plays its data set exactly as it was read and checked at its start (and at each F5),
// also where a part reads a file later (the objects) and where a jump starts the show
// again: an edit on disk shows only when F5 reads the disk again, and is checked first.
void hold_input_files(bool on);

// The copies held, by path. Taking them makes the next opens read the disk again (F5's
// check); putting them back restores them (the edit was refused). Neither while one of
// the files is open.
using held_input_files = std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>>;
held_input_files take_held_input_files();
void put_held_input_files(held_input_files files);

}  // namespace vpc
