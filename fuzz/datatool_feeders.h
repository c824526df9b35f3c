// The readers of tarni-data's unpacked files, one function each, shared by the fuzz
// targets (fuzz/fuzz_datatool_*.cpp) and tests/test_fuzz_regressions.cpp: Wavefront
// OBJ objects, JSON point lists, palettes and manifests, and PNG pictures and maps.
// fuzz.sh gives them inputs as large as a megabyte (a deep nesting of JSON needs a
// hundred kilobytes) and the PNG target a malloc limit near the largest record.
// A reader that takes an input must give values that write back to the same text
// (OBJ, JSON) or that hold together (PNG); a refusal is a normal outcome.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "../fuzz/feeders.h"
#include "data/checks.h"
#include "data/pictures.h"
#include "datatool.h"
#include "output/crc32.h"
#include "pack_records.h"
#include "png_io.h"
#include "text_io.h"

namespace tarni_fuzz {

// An object's geometry; one that is taken is written back and read again unchanged.
inline bool feed_datatool_obj(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    datatool::obj_mesh m;
    if (!datatool::parse_mesh_obj(text, m).empty()) return false;
    if (m.faces.size() != m.face_tex.size()) std::abort();
    for (size_t k = 0; k < m.faces.size(); ++k) {
        for (int32_t v : {m.faces[k].a, m.faces[k].b, m.faces[k].c})
            if (v < 0 || size_t(v) >= m.vertices.size()) std::abort();
        for (int32_t t : {m.face_tex[k].a, m.face_tex[k].b, m.face_tex[k].c})
            if (t < 0 || size_t(t) >= m.tex_coords.size()) std::abort();
    }
    datatool::obj_mesh again;
    if (!datatool::parse_mesh_obj(datatool::mesh_obj(m, 0), again).empty()) std::abort();
    if (again.vertices != m.vertices || again.faces != m.faces ||
        again.tex_coords != m.tex_coords || again.face_tex != m.face_tex)
        std::abort();
    return true;
}

// The same JSON text as a point list, as an object palette and as a manifest.json
// that pack reads (in a directory of its own, where none of the files it names
// exist, so it never gets as far as writing).
inline bool feed_datatool_json(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool accepted = false;
    std::vector<datatool::int3> keys;
    if (datatool::parse_point_list_json(text, keys).empty()) {
        std::vector<datatool::int3> again;
        if (!datatool::parse_point_list_json(datatool::point_list_json(keys), again).empty() ||
            again != keys)
            std::abort();
        accepted = true;
    }
    std::array<uint8_t, 768> palette{};
    if (datatool::parse_palette_json(text, palette).empty()) {
        std::array<uint8_t, 768> again{};
        if (!datatool::parse_palette_json(datatool::palette_json(palette), again).empty() ||
            again != palette)
            std::abort();
        accepted = true;
    }
    static const std::string in = [] {
        const std::string d = data_dir() + "/unpacked";
        std::error_code ec;
        std::filesystem::create_directories(d, ec);
        return d;
    }();
    write_file("unpacked/manifest.json", data, size);
    datatool::report r;
    if (datatool::pack(in, data_dir() + "/packed", r) == 0) std::abort();  // it has no files
    if (r.problems.empty()) std::abort();                                  // a refusal says why
    return accepted;
}

// The input with each chunk's CRC made right, so that mutations of the chunks reach
// the decoder instead of all ending at the CRC check.
inline std::vector<uint8_t> with_png_crcs(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(data, data + size);
    size_t pos = 8;  // after the signature
    while (pos + 12 <= size) {
        const uint32_t length = uint32_t(out[pos]) << 24 | uint32_t(out[pos + 1]) << 16 |
                                uint32_t(out[pos + 2]) << 8 | out[pos + 3];
        if (length > size - pos - 12) break;
        const uint32_t c = vpc::crc32_update(0, out.data() + pos + 4, 4 + length);
        for (int k = 0; k < 4; ++k) out[pos + 8 + length + size_t(k)] = uint8_t(c >> (24 - 8 * k));
        pos += 12 + length;
    }
    return out;
}

// A PNG through the reader pack uses for pictures and maps, as it is and with its
// CRCs made right: the image it gives has as many samples as its size says, and an
// indexed one at most 256 colours.
inline bool read_png_bytes(const uint8_t* data, size_t size) {
    write_file("input.png", data, size);
    datatool::png_image img;
    if (!datatool::read_png(data_dir() + "/input.png", img).empty()) return false;
    if (img.channels < 1 || img.channels > 4) std::abort();
    if (img.samples.size() != size_t(img.width) * img.height * size_t(img.channels)) std::abort();
    if (img.palette.size() > 256) std::abort();
    const uint32_t top = img.bit_depth == 16 ? 65535 : 255;
    for (uint16_t s : img.samples)
        if (s > top) std::abort();
    return true;
}

// The PNG as pack reads it for records of each kind of rule (a melting sprite, the
// first logo, a credit of any height, a still; with and without --snap-palette) and
// as the offset map and an object map: what it takes holds the record's rule, and
// what it refuses is refused with a problem. A header that claims a huge picture
// must be refused before its image is decoded (the fuzzer's malloc limit finds one
// that is not).
inline bool pack_png_bytes(const uint8_t* data, size_t size) {
    write_file("input.png", data, size);
    const std::string path = data_dir() + "/input.png";
    bool accepted = false;
    const nlohmann::json entry = nlohmann::json::object();
    int round = 0;
    for (int file_index : {0, 7, 8, 33}) {
        datatool::report r;
        datatool::record_problems p{r, path, "picture", "manifest.json"};
        datatool::pack_options options;
        options.snap_palette = ++round % 2 == 0;
        datatool::picture_record out;
        datatool::pack_picture(entry, path, file_index, options, p, out);
        if (!r.problems.empty()) continue;
        accepted = true;
        if (out.pixels.size() != size_t(out.width) * out.height) std::abort();
        const datatool::picture_slot s = datatool::picture_slot_of(file_index);
        int32_t x = 0, y = 0;
        if (s.sprite) tarni::sprite_picture_position(s.number, x, y);
        const std::string rule =
            s.sprite ? tarni::sprite_picture_problem(s.number, out.width, out.height, x, y)
                     : tarni::large_picture_problem(s.number, out.width, out.height);
        if (!rule.empty()) std::abort();
        for (uint8_t v : out.palette)
            if (v > 63) std::abort();
    }
    datatool::report r;
    datatool::record_problems p{r, path, "map", "manifest.json"};
    std::vector<uint16_t> offsets;
    if (datatool::read_grey(path, 320, 200, 16, p, "offset map", offsets)) {
        if (offsets.size() != 320 * 200) std::abort();
        accepted = true;
    }
    std::vector<uint8_t> map;
    if (datatool::read_grey8(path, p, "light map", map)) {
        if (map.size() != 65536) std::abort();
        accepted = true;
    }
    return accepted;
}

inline bool feed_datatool_png(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> fixed = with_png_crcs(data, size);
    const bool accepted = read_png_bytes(data, size) | pack_png_bytes(data, size);
    if (std::equal(fixed.begin(), fixed.end(), data)) return accepted;
    return (read_png_bytes(fixed.data(), fixed.size()) |
            pack_png_bytes(fixed.data(), fixed.size())) ||
           accepted;
}

}  // namespace tarni_fuzz
