#include "png_io.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output/png_file.h"
#include "text_io.h"

namespace datatool {

namespace {

// libpng reports errors by longjmp; the message is kept here for the caller.
struct png_context {
    char message[256] = "";
};

void on_error(png_structp png, png_const_charp msg) {
    auto* ctx = static_cast<png_context*>(png_get_error_ptr(png));
    std::snprintf(ctx->message, sizeof ctx->message, "%s", msg);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

constexpr uint64_t max_png_samples = uint64_t(640) * 65535;

// One decoded row as samples (16-bit ones big-endian in the row).
void widen(const uint8_t* row, bool sixteen, size_t n, uint16_t* out) {
    if (sixteen) {
        for (size_t i = 0; i < n; ++i) out[i] = uint16_t((row[2 * i] << 8) | row[2 * i + 1]);
    } else {
        for (size_t i = 0; i < n; ++i) out[i] = row[i];
    }
}

// The decoding itself, with nothing on its stack that needs a destructor, since an
// error leaves it through longjmp. Rows are read through `raw` (owned by the caller).
bool decode(std::FILE* f, png_context& ctx, png_image& out, std::vector<uint8_t>& raw,
            std::vector<png_bytep>& rows, const png_header_check& check, std::string& refused) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, on_error, on_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Pictures are large and made by hand; the default limits would refuse nothing
    // the show can use, but keep a bound on what one file may ask for.
    png_set_user_limits(png, 65535, 65535);
    png_init_io(png, f);
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.colour_type = png_get_color_type(png, info);
    out.bit_depth = png_get_bit_depth(png, info);
    if (out.colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp pal = nullptr;
        int n = 0;
        if (png_get_PLTE(png, info, &pal, &n) & PNG_INFO_PLTE) {
            out.palette.resize(size_t(n));
            for (int i = 0; i < n; ++i)
                out.palette[size_t(i)] = {pal[i].red, pal[i].green, pal[i].blue};
        }
    }
    // The caller's rule for the header (a record's size) is applied before a byte of
    // the image is decoded, so a small file that claims a huge picture costs nothing.
    if (check) {
        refused = check(out);
        if (!refused.empty()) {
            png_destroy_read_struct(&png, &info, nullptr);
            return false;
        }
    }
    // Whatever the caller allows, no more samples than the largest record's pixels (a
    // 640-column credit of 65,535 rows).
    if (uint64_t(out.width) * out.height * png_get_channels(png, info) > max_png_samples) {
        png_error(png, "image too large");
    }
    if (out.bit_depth < 8) {
        if (out.colour_type == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
        png_set_packing(png);
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out.channels = png_get_channels(png, info);
    const size_t row_bytes = png_get_rowbytes(png, info);
    const size_t per_row = size_t(out.width) * size_t(out.channels);
    out.samples.resize(per_row * out.height);
    if (passes == 1) {
        // One row at a time: the samples are the only copy of the image.
        raw.resize(row_bytes);
        for (uint32_t y = 0; y < out.height; ++y) {
            png_read_row(png, raw.data(), nullptr);
            widen(raw.data(), out.bit_depth == 16, per_row, out.samples.data() + per_row * y);
        }
    } else {
        raw.resize(row_bytes * out.height);
        rows.resize(out.height);
        for (uint32_t y = 0; y < out.height; ++y) rows[y] = raw.data() + row_bytes * y;
        png_read_image(png, rows.data());
        for (uint32_t y = 0; y < out.height; ++y)
            widen(rows[y], out.bit_depth == 16, per_row, out.samples.data() + per_row * y);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

std::string colour_type_name(int colour_type) {
    switch (colour_type) {
        case PNG_COLOR_TYPE_GRAY:
            return "greyscale";
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return "greyscale with alpha";
        case PNG_COLOR_TYPE_PALETTE:
            return "indexed colour";
        case PNG_COLOR_TYPE_RGB:
            return "truecolour";
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return "truecolour with alpha";
    }
    return "unknown colour type";
}

std::string read_png(const std::string& path, png_image& out, const png_header_check& check) {
    out = png_image{};
    std::string problem;
    std::FILE* f = open_input(path, problem);
    if (!f) return problem;
    unsigned char sig[8];
    if (std::fread(sig, 1, 8, f) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
        std::fclose(f);
        return "not a PNG file";
    }
    std::rewind(f);
    png_context ctx;
    std::vector<uint8_t> raw;
    std::vector<png_bytep> rows;
    std::string refused;
    const bool ok = decode(f, ctx, out, raw, rows, check, refused);
    std::fclose(f);
    if (!refused.empty()) return refused;
    if (!ok)
        return std::string("cannot decode the PNG: ") +
               (ctx.message[0] ? ctx.message : "out of memory");
    return "";
}

namespace {

// The messages name no path: the caller's line does.
std::string write_png(const std::string& path, const vpc::png::image& im) {
    const std::vector<uint8_t> bytes = vpc::png::encode(im);
    if (bytes.empty()) return "cannot write the PNG: out of memory";
    int error = 0;
    if (!vpc::png::write_bytes(path, bytes, error))
        return std::string("cannot write: ") + std::strerror(error);
    return "";
}

}  // namespace

std::string write_png_indexed(const std::string& path, uint32_t width, uint32_t height,
                              const uint8_t* pixels, const std::array<uint8_t, 768>& rgb) {
    vpc::png::image im;
    im.width = width;
    im.height = height;
    im.pixels = pixels;
    im.palette = rgb.data();
    return write_png(path, im);
}

std::string write_png_grey(const std::string& path, uint32_t width, uint32_t height,
                           const uint16_t* values, int bit_depth) {
    const size_t n = size_t(width) * height;
    std::vector<uint8_t> data;
    data.reserve(bit_depth == 16 ? 2 * n : n);
    for (size_t i = 0; i < n; ++i) {
        if (bit_depth == 16) data.push_back(uint8_t(values[i] >> 8));  // PNG is big-endian
        data.push_back(uint8_t(values[i] & 0xFF));
    }
    vpc::png::image im;
    im.width = width;
    im.height = height;
    im.type = vpc::png::colour::grey;
    im.bit_depth = bit_depth;
    im.pixels = data.data();
    return write_png(path, im);
}

}  // namespace datatool
