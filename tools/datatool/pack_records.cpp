/*
 * Turns the PNG files of a record, together with its manifest entry, into the bytes and sizes that
 * the record holds. A picture goes through a header check before decoding, then its palette is
 * reduced to 6-bit levels, the manifest's high palette values are put back, and last its size and
 * pixels are stored. Greyscale maps share one reader that demands exact dimensions and depth.
 * Failures are not thrown: each is added to the caller's record_problems, so output may be partly
 * filled when a problem was reported.
 */
#include "pack_records.h"

#include <png.h>

#include <cstdlib>
#include <unordered_set>

#include "data/checks.h"
#include "data/pictures.h"
#include "manifest.h"
#include "png_io.h"
#include "text_io.h"

namespace datatool {

using json = nlohmann::json;

namespace {

constexpr uint32_t swatch_side = 16;
// Colours are counted (for the message about a truecolour picture) up to the size
// of the largest still; a larger one is only said to be not indexed.
constexpr uint64_t most_counted_pixels = 640 * 480;

std::string describe_png(const png_image& img) {
    return std::to_string(img.width) + "x" + std::to_string(img.height) + " " +
           std::to_string(img.bit_depth) + "-bit " + colour_type_name(img.colour_type);
}

std::string not_indexed(const png_image& img) {
    return describe_png(img) +
           ", not indexed colour: save it with an indexed (paletted) colour mode that keeps the "
           "palette order";
}

// Distinct colours of a truecolour image, counted up to limit.
size_t colour_count(const png_image& img, size_t limit) {
    // Stops once the set exceeds limit, so the result is at most limit + 1, which is enough for
    // the caller's "more than 256" test. Each channel takes 16 bits of the key, so four channels
    // fit exactly, and pixels differing only in alpha count as different colours.
    std::unordered_set<uint64_t> seen;
    const size_t ch = size_t(img.channels);
    for (size_t i = 0; i + ch <= img.samples.size() && seen.size() <= limit; i += ch) {
        uint64_t key = 0;
        for (size_t k = 0; k < ch; ++k) key = (key << 16) | img.samples[i + k];
        seen.insert(key);
    }
    return seen.size();
}

// An integer field of the manifest within [lo, hi].
bool manifest_int(const json& v, int64_t lo, int64_t hi, int64_t& out) {
    if (!v.is_number_integer()) return false;
    // An unsigned value above INT64_MAX would turn negative in the conversion below, so it is
    // refused first. A value outside [lo, hi] is still written to out; only the return value
    // tells.
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX)) return false;
    out = v.get<int64_t>();
    return out >= lo && out <= hi;
}

// The size rule of picture record file_index for a w x h PNG ("" when it fits),
// or, for a picture the manifest marks empty, the swatch's size.
std::string picture_size_problem(const json& entry, int file_index, uint32_t w, uint32_t h) {
    if (w > 65535 || h > 65535) {
        return std::to_string(w) + "x" + std::to_string(h) +
               ": a picture record holds at most 65535x65535";
    }
    // The PNG of an empty picture only carries a palette, so the swatch's size is checked here.
    // The width and height declared in the manifest are checked by a second call from
    // pack_picture, with an entry that lacks this key.
    if (entry.contains(key_empty)) {
        if (w == swatch_side && h == swatch_side) return "";
        return "the manifest marks this picture empty, so its PNG is the 16x16 swatch of its "
               "palette; remove '" +
               std::string(key_empty) + "' from the manifest to use the picture itself";
    }
    const picture_slot s = picture_slot_of(file_index);
    if (!s.sprite) return tarni::large_picture_problem(s.number, int32_t(w), int32_t(h));
    int32_t x = 0, y = 0;
    tarni::sprite_picture_position(s.number, x, y);
    return tarni::sprite_picture_problem(s.number, int32_t(w), int32_t(h), x, y);
}

const char* const channel_name[3] = {"red", "green", "blue"};

std::string component_name(size_t b) {
    return "entry " + std::to_string(b / 3) + " " + channel_name[b % 3];
}

// The PNG palette as 6-bit DAC values: every component not of the form v*4 + v/16
// is listed in one problem, or, with snapping, taken to the nearest level and listed
// in one note. Entries past the PLTE are zero.
bool read_png_palette(const png_image& img, const pack_options& options, record_problems& p,
                      std::array<uint8_t, 768>& out) {
    // Starting from zeros matters for a short PLTE: the missing entries read as 0, which is an
    // exact level and so is never reported.
    std::array<uint8_t, 768> png_palette{};
    for (size_t i = 0; i < img.palette.size() && i < 256; ++i) {
        for (size_t k = 0; k < 3; ++k) png_palette[3 * i + k] = img.palette[i][k];
    }
    std::string listed;
    size_t count = 0;
    for (size_t b = 0; b < 768; ++b) {
        const int v = png_palette[b];
        const int level = nearest_palette_level(v);
        out[b] = uint8_t(level);
        if (palette_to_png(level) == v) continue;
        // Finds the exact levels on either side of v for the message. For v = 5, below ends at 1
        // (PNG value 4) and above at 2 (PNG value 8).
        int below = 0, above = 63;
        while (below < 63 && palette_to_png(below + 1) <= v) ++below;
        while (above > 0 && palette_to_png(above - 1) >= v) --above;
        listed += count++ ? ", " : "";
        if (options.snap_palette) {
            listed += component_name(b) + " " + std::to_string(v) + " to " + std::to_string(level);
        } else {
            listed += (count == 1 ? "palette " : "") + component_name(b) + " is " +
                      std::to_string(v) + " (" + std::to_string(palette_to_png(below)) + " for " +
                      std::to_string(below) + " or " + std::to_string(palette_to_png(above)) +
                      " for " + std::to_string(above) + ")";
        }
    }
    if (count == 0) return true;
    if (options.snap_palette) {
        p.note("--snap-palette took " + std::to_string(count) + " palette component" +
               (count == 1 ? "" : "s") + " to the nearest 6-bit DAC level: " + listed);
        return true;
    }
    p.add(listed + (count == 1 ? ", not a 6-bit DAC value" : ": not 6-bit DAC values") +
          " v written as v*4 + v/16 (an 8-bit palette: pack --snap-palette takes each "
          "component to the nearest level)");
    return false;
}

}  // namespace

// A pair is applied only if the palette byte equals the value's low 6 bits: [5, 100] turns byte 5
// from 36 into 100, but leaves an edited 40 alone. Once raised, a byte is above 63 and can't match
// again, so the first matching pair for a byte wins. Pairs before a malformed one stay applied.
bool apply_palette_high(const json& entry, record_problems& p, std::array<uint8_t, 768>& palette) {
    if (!entry.contains(key_palette_high)) return true;
    const json& high = entry[key_palette_high];
    if (!high.is_array()) {
        p.add_manifest(std::string(key_palette_high) + " is not an array");
        return false;
    }
    for (const json& h : high) {
        int64_t b = 0, v = 0;
        if (!h.is_array() || h.size() != 2 || !manifest_int(h[0], 0, 767, b) ||
            !manifest_int(h[1], 64, 255, v)) {
            p.add_manifest(std::string(key_palette_high) + ": " + json_excerpt(h) +
                           " is not [byte 0-767, value 64-255]");
            return false;
        }
        // Kept while the file shows what unpack wrote for it; an edited entry wins.
        if (palette[size_t(b)] == (v & 63)) palette[size_t(b)] = uint8_t(v);
    }
    return true;
}

// The strict comparison keeps the lower level on a tie: 6 lies equally far from 4 and 8, and gives
// level 1.
int nearest_palette_level(int p) {
    int best = 0;
    for (int v = 1; v < 64; ++v) {
        if (std::abs(palette_to_png(v) - p) < std::abs(palette_to_png(best) - p)) best = v;
    }
    return best;
}

void pack_picture(const json& entry, const std::string& path, int file_index,
                  const pack_options& options, record_problems& p, picture_record& out) {
    png_image img;
    std::string problem = read_png(path, img, [&](const png_image& header) {
        std::string bad = picture_size_problem(entry, file_index, header.width, header.height);
        // A picture too large to count its colours is refused undecoded.
        if (bad.empty() && header.colour_type != PNG_COLOR_TYPE_PALETTE &&
            uint64_t(header.width) * header.height > most_counted_pixels)
            bad = not_indexed(header);
        return bad;
    });
    if (!problem.empty()) return p.add(problem);
    if (img.colour_type != PNG_COLOR_TYPE_PALETTE) {
        // The pixel limit in the header check bounds the work of this count, since larger
        // non-indexed pictures never get here.
        if ((img.colour_type == PNG_COLOR_TYPE_RGB ||
             img.colour_type == PNG_COLOR_TYPE_RGB_ALPHA) &&
            colour_count(img, 256) > 256) {
            return p.add(describe_png(img) +
                         " with more than 256 colours; an indexed picture holds 256: "
                         "reduce it to the record's palette and save it as indexed colour");
        }
        return p.add(not_indexed(img));
    }
    // The palette comes before the empty case because an empty picture keeps its palette too. The
    // high values must follow, as they are compared with 6-bit levels.
    if (!read_png_palette(img, options, p, out.palette)) return;
    if (!apply_palette_high(entry, p, out.palette)) return;
    if (entry.contains(key_empty)) {
        const json& e = entry[key_empty];
        int64_t w = 0, h = 0;
        // The product must be zero, so at least one side is 0: [0, 200] passes, [1, 1] doesn't.
        if (!e.is_array() || e.size() != 2 || !manifest_int(e[0], 0, 65535, w) ||
            !manifest_int(e[1], 0, 65535, h) || w * h != 0) {
            return p.add_manifest(std::string(key_empty) + ": " + json_excerpt(e) +
                                  " is not [width, height] of a picture with no pixels");
        }
        out.width = uint16_t(w);
        out.height = uint16_t(h);
        out.pixels.clear();
        // The empty object has no key_empty, so the declared size is held to the slot's own rule
        // instead of the swatch's.
        problem = picture_size_problem(json::object(), file_index, out.width, out.height);
        if (!problem.empty()) p.add(problem);
        return;
    }
    out.width = uint16_t(img.width);
    out.height = uint16_t(img.height);
    // Indexed samples are at most 8 bits deep, so narrowing them to bytes loses nothing.
    out.pixels.assign(img.samples.begin(), img.samples.end());
}

bool read_grey(const std::string& path, uint32_t w, uint32_t h, int depth, record_problems& p,
               const char* what, std::vector<uint16_t>& samples) {
    const std::string want = std::to_string(w) + "x" + std::to_string(h) + " " +
                             std::to_string(depth) + "-bit greyscale";
    png_image img;
    const std::string problem = read_png(path, img, [&](const png_image& header) {
        // Only 16-bit is told apart from the rest: a request for depth 8 also accepts 1, 2 and
        // 4-bit greyscale, which read_png scales to 8 bits.
        if (header.colour_type == PNG_COLOR_TYPE_GRAY && header.width == w && header.height == h &&
            (depth == 16) == (header.bit_depth == 16))
            return std::string();
        return describe_png(header) + "; it must be " + want;
    });
    if (!problem.empty()) {
        p.add(what[0] ? std::string(what) + ": " + problem : problem);
        return false;
    }
    samples = std::move(img.samples);
    return true;
}

// The size is fixed at 256x256. Since 16-bit files are refused, each sample fits a byte; out is
// left untouched on failure.
bool read_grey8(const std::string& path, record_problems& p, const char* what,
                std::vector<uint8_t>& out) {
    std::vector<uint16_t> s;
    if (!read_grey(path, 256, 256, 8, p, what, s)) return false;
    out.assign(s.begin(), s.end());
    return true;
}

}  // namespace datatool
