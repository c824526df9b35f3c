// pack's readers of one record's files (pictures and greyscale maps), shared with the
// fuzz targets so they read a PNG exactly as pack does.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "datatool.h"
#include "formats.h"

namespace datatool {

// Problems and notes of one record, each "file: record: text".
struct record_problems {
    report& r;
    std::string file;  // the input file, as a path the user can open
    std::string record;
    std::string manifest;  // for values the manifest itself holds
    void add(const std::string& problem) {
        r.problems.push_back(file + ": " + record + ": " + problem);
    }
    void add_manifest(const std::string& problem) {
        r.problems.push_back(manifest + ": " + record + ": " + problem);
    }
    void note(const std::string& text) { r.notes.push_back(file + ": " + record + ": " + text); }
};

// Picture record file_index (file order) from its indexed PNG at path, with the
// manifest entry's values. The PNG's header is held to the record's size rule
// before its image is decoded.
void pack_picture(const nlohmann::json& entry, const std::string& path, int file_index,
                  const pack_options& options, record_problems& p, picture_record& out);

// A greyscale PNG of exactly w x h at the given depth (8 or 16); false after
// adding the problem, named by `what` ("light map"; "" for a record that is the map).
bool read_grey(const std::string& path, uint32_t w, uint32_t h, int depth, record_problems& p,
               const char* what, std::vector<uint16_t>& samples);
bool read_grey8(const std::string& path, record_problems& p, const char* what,
                std::vector<uint8_t>& out);

// Applies the manifest entry's palette_values_above_63 to a palette read from a
// file (6-bit values): an exception is kept while the file shows its low 6 bits.
// False after adding the problem of a malformed list.
bool apply_palette_high(const nlohmann::json& entry, record_problems& p,
                        std::array<uint8_t, 768>& palette);

// The 6-bit DAC level whose PNG component (v*4 + v/16) is nearest to the 8-bit p.
int nearest_palette_level(int p);

}  // namespace datatool
