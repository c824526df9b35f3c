/*
 * Encodes an image through libpng into a byte vector, then puts such bytes in a file. The whole
 * PNG is built in memory first, so a failed encoding never opens the path. Nothing is kept between
 * calls: each encoding has its own libpng structs and its own vector.
 */
#include "output/png_file.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace vpc::png {
namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void no_flush(png_structp) {}

int colour_type(colour c) {
    switch (c) {
        case colour::palette:
            return PNG_COLOR_TYPE_PALETTE;
        case colour::grey:
            return PNG_COLOR_TYPE_GRAY;
        case colour::rgb:
            return PNG_COLOR_TYPE_RGB;
        case colour::rgba:
            return PNG_COLOR_TYPE_RGBA;
    }
    return PNG_COLOR_TYPE_PALETTE;
}

// Whole bytes per sample only: 320 RGB pixels at depth 8 take 320 * 3 * 1 = 960 bytes, 320 grey
// ones at depth 16 take 640.
size_t row_bytes(const image& im) {
    const size_t channels = im.type == colour::rgb ? 3 : im.type == colour::rgba ? 4 : 1;
    return size_t(im.width) * channels * size_t(im.bit_depth / 8);
}

}  // namespace

std::vector<uint8_t> encode(const image& im, const settings& s) {
    std::vector<uint8_t> out;
    // Only a first guess, half the raw pixels plus 2048; the vector still grows if the PNG is
    // larger.
    out.reserve(row_bytes(im) * im.height / 2 + 2048);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng's errors in the calls below jump back here, so this must precede them. The destroy
    // call accepts null structs.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, append_bytes, no_flush);
    png_set_compression_level(png, s.level);
    if (!s.filters) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, im.width, im.height, im.bit_depth, colour_type(im.type),
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Reads 768 palette bytes, and must come before png_write_info, which writes the palette out.
    if (im.type == colour::palette) {
        png_color pal[256];
        for (int i = 0; i < 256; ++i)
            pal[i] = {im.palette[3 * i], im.palette[3 * i + 1], im.palette[3 * i + 2]};
        png_set_PLTE(png, info, pal, 256);
    }
    png_write_info(png, info);
    const size_t stride = row_bytes(im);
    for (uint32_t y = 0; y < im.height; ++y)
        png_write_row(png, const_cast<png_bytep>(im.pixels + stride * y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes, int& error) {
    error = 0;
    // An earlier file is emptied here; if the open itself fails, nothing is removed.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno;
        return false;
    }
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    while (n && !error) {
        const ssize_t r = ::write(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            // A write of 0 bytes sets no errno, so a full disk is reported.
            error = r < 0 ? errno : ENOSPC;
            break;
        }
        p += r;
        n -= size_t(r);
    }
    // Closing can reveal a late write error; an earlier one takes precedence.
    if (close(fd) != 0 && !error) error = errno;
    if (!error) return true;
    unlink(path.c_str());  // half a PNG is no picture
    return false;
}

std::string write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    int error = 0;
    if (write_bytes(path, bytes, error)) return "";
    return "cannot write " + path + ": " + std::strerror(error);
}

std::string write(const std::string& path, const image& im, const settings& s) {
    const std::vector<uint8_t> bytes = encode(im, s);
    // Even the smallest PNG has a signature, so empty means failure.
    if (bytes.empty()) return "cannot write " + path + ": out of memory";
    return write_file(path, bytes);
}

}  // namespace vpc::png
