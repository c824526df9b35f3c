// PNG files of the unpacked set: indexed pictures with their palette, 8-bit and
// 16-bit greyscale maps. Reading keeps the stored values exactly (no gamma, no
// colour conversion), so a problem can be reported in the file's own terms.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace datatool {

struct png_image {
    uint32_t width = 0, height = 0;
    int colour_type = 0;                          // libpng's PNG_COLOR_TYPE_*
    int bit_depth = 0;                            // as stored
    int channels = 0;                             // samples per pixel after unpacking
    std::vector<std::array<uint8_t, 3>> palette;  // indexed images: the PLTE entries
    // width * height * channels samples, rows from the top; indices for indexed
    // images, 8-bit or 16-bit values (as stored) otherwise; sub-byte samples
    // unpacked (greyscale ones scaled to 8 bits, as a viewer shows them).
    std::vector<uint16_t> samples;
};

// Judges a PNG's header (width, height, colour type, bit depth and palette of out
// are set) before its image is decoded: "" to go on, or the problem.
using png_header_check = std::function<std::string(const png_image& header)>;

// "" or the problem ("not a PNG file", "cannot open: ...", the decoder's message, or
// what check said of the header).
std::string read_png(const std::string& path, png_image& out, const png_header_check& check = {});
// Description of a colour type for messages ("truecolour with alpha").
std::string colour_type_name(int colour_type);

// Write the file; "" or the problem.
std::string write_png_indexed(const std::string& path, uint32_t width, uint32_t height,
                              const uint8_t* pixels, const std::array<uint8_t, 768>& rgb);
std::string write_png_grey(const std::string& path, uint32_t width, uint32_t height,
                           const uint16_t* values, int bit_depth);

}  // namespace datatool
