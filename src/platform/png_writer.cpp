// Paletted PNG files of the screen (render frames, F12 screenshots).
#include <png.h>

#include <cstdio>

#include "platform/vpc_internal.h"

namespace vpc::detail {

// Writes one 8-bit indexed screen to a PNG through libpng, rows top to bottom, with all 256
// palette entries taken from RGB triples. Pixels stay indices, so no RGB conversion is needed. The
// result is true only if fclose also succeeds, since buffered bytes may be flushed there.
bool write_png_indexed(const std::string& path, int width, int height, const uint8_t* indices,
                       const uint8_t* rgb_palette) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // With no error callbacks given, a libpng error in any later call jumps back here, and this
    // branch frees both structs and closes the file.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, uint32_t(width), uint32_t(height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color pal[256];
    for (int i = 0; i < 256; ++i) {
        pal[i].red = rgb_palette[3 * i];
        pal[i].green = rgb_palette[3 * i + 1];
        pal[i].blue = rgb_palette[3 * i + 2];
    }
    png_set_PLTE(png, info, pal, 256);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(indices + size_t(y) * size_t(width)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

}  // namespace vpc::detail
