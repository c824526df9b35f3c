// Paletted PNG files without libpng (which the web build does not have): the image
// data goes into stored (uncompressed) deflate blocks, which every PNG reader takes.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "output/crc32.h"
#include "output/png_writer.h"
#include "vpc/internal.h"

namespace vpc::detail {
namespace {

// PNG numbers are big-endian: 258 is written as 0, 0, 1, 2.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// The length counts the data alone, while the CRC covers the type and the data but not the length.
// That is why `start` is taken after the length is written. `type` must have at least four
// characters.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32_update(0, out.data() + start, out.size() - start));
}

// A paletted (rgb_palette given) or RGB (null) PNG file.
bool write_png(const std::string& path, int width, int height, const uint8_t* pixels,
               const uint8_t* rgb_palette) {
    const size_t row = size_t(width) * (rgb_palette ? 1 : 3);
    std::vector<uint8_t> raw;  // filter byte 0, then the row
    raw.reserve(size_t(height) * (row + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), pixels + size_t(y) * row, pixels + size_t(y + 1) * row);
    }
    // The two-byte zlib header; read as one big-endian number it must be a multiple of 31, and
    // 0x7801 is 31 * 991.
    std::vector<uint8_t> z{0x78, 0x01};
    // The Adler-32 checksum that ends a zlib stream. It runs over the rows with their filter
    // bytes, not over the block headers added below.
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block's length has 16 bits, hence the step of 65535. A 320x200 RGB image makes 200
    // * 961 = 192200 bytes: two full blocks and one of 61130. The `at == 0` test gives empty data
    // its one final block.
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        // Bit 0 marks the last block, and the zero bits above it mean "stored". The length follows
        // low byte first, then its complement, which readers check.
        z.push_back(at + n >= raw.size() ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
        if (raw.empty()) break;
    }
    put32(z, (b << 16) | a);
    std::vector<uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32(header, uint32_t(width));
    put32(header, uint32_t(height));
    // 8-bit palette indices, or 8-bit RGB
    header.insert(header.end(), {8, uint8_t(rgb_palette ? 3 : 2), 0, 0, 0});
    chunk(file, "IHDR", header);
    // The palette must hold 256 RGB triples, however few the image uses. PNG wants it before the
    // image data.
    if (rgb_palette) chunk(file, "PLTE", std::vector<uint8_t>(rgb_palette, rgb_palette + 768));
    chunk(file, "IDAT", z);
    chunk(file, "IEND", {});
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // fclose comes first in the test so that the file is closed even after a short write; it can
    // also fail itself, when the last buffered bytes go out.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

bool write_png_indexed(const std::string& path, int width, int height, const uint8_t* indices,
                       const uint8_t* rgb_palette) {
    return write_png(path, width, height, indices, rgb_palette);
}

// The render's PNG frames: written at once, one after another (the web build has no
// worker threads).
namespace {
// The first failure stays here until png_frames_begin clears it, and it decides what the add and
// end calls return.
std::string g_frames_error;
std::vector<std::string> g_frames_failed;
}  // namespace

void png_frames_begin() {
    g_frames_error.clear();
    g_frames_failed.clear();
}

// After one failure later frames are not written and the result stays false, so the failed list
// holds at most one path.
bool png_frames_add(const std::string& path, int width, int height, const uint8_t* indices,
                    const uint8_t* rgb_palette, bool) {
    if (g_frames_error.empty() && !write_png_indexed(path, width, height, indices, rgb_palette)) {
        g_frames_error = "cannot write " + path;
        g_frames_failed.push_back(path);
        std::remove(path.c_str());  // whole or not there
    }
    return g_frames_error.empty();
}

bool png_frames_add_rgb(const std::string& path, int width, int height, const uint8_t* rgb) {
    if (g_frames_error.empty() && !write_png(path, width, height, rgb, nullptr)) {
        g_frames_error = "cannot write " + path;
        g_frames_failed.push_back(path);
        std::remove(path.c_str());
    }
    return g_frames_error.empty();
}

// Each frame was written within its add call, so there is nothing left to wait for.
bool png_frames_end() {
    return g_frames_error.empty();
}

std::string png_frames_error() {
    return g_frames_error;
}

std::vector<std::string> png_frames_failed() {
    return g_frames_failed;
}

}  // namespace vpc::detail
