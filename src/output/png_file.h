// PNG files, the one writer of the program and the tools: an image in memory to PNG
// bytes, and bytes to a file that is whole or not there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vpc::png {

enum class colour : uint8_t { palette, grey, rgb, rgba };

struct image {
    uint32_t width = 0, height = 0;
    colour type = colour::palette;
    int bit_depth = 8;                 // 8, or 16 for grey (samples big-endian, as PNG has them)
    const uint8_t* pixels = nullptr;   // rows top to bottom, no padding between them
    const uint8_t* palette = nullptr;  // palette images: 256 RGB triples of 8 bits
};

struct settings {
    int level = 6;        // zlib's compression level
    bool filters = true;  // libpng's adaptive row filters; false: none (faster)
};

// The PNG bytes of the image (no time stamp, so the same image gives the same bytes);
// empty only if libpng ran out of memory.
std::vector<uint8_t> encode(const image& im, const settings& s = {});
// Writes bytes to path; on a failure the partial file is removed and error is the errno.
bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes, int& error);
// write_bytes with the failure as "cannot write PATH: reason" ("" on success).
std::string write_file(const std::string& path, const std::vector<uint8_t>& bytes);
// encode, then write_file.
std::string write(const std::string& path, const image& im, const settings& s = {});

}  // namespace vpc::png
