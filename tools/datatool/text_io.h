// The text formats of the unpacked set: point lists as JSON arrays of [x, y, z]
// integers, object palettes as JSON arrays of [r, g, b], objects as Wavefront OBJ
// with the integers the show stores. Readers are strict: a problem names the
// place in the file ("key 3", "line 17") and what is wrong.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "formats.h"

namespace datatool {

// Parses text as JSON: "" or the problem ("not valid JSON (byte 17)", "not valid
// JSON: number overflow parsing '1e400'").
// Arrays and objects nested deeper than max_json_depth are refused unparsed.
std::string parse_json(const std::string& text, nlohmann::json& out);
constexpr size_t max_json_depth = 32;
// "" or the problem of text nested deeper than max_json_depth.
std::string json_nesting_problem(const std::string& text);
// A value as JSON text for a message, cut to a line.
std::string json_excerpt(const nlohmann::json& v);

std::string point_list_json(const std::vector<int3>& keys);
// "" or the problem.
std::string parse_point_list_json(const std::string& text, std::vector<int3>& keys);

std::string palette_json(const std::array<uint8_t, 768>& palette);
std::string parse_palette_json(const std::string& text, std::array<uint8_t, 768>& palette);

// The geometry of an object block: vertices, faces with their texture indices
// (face k uses face-texture record k), and the texture coordinates.
struct obj_mesh {
    std::vector<int3> vertices, faces, tex_coords, face_tex;
};
std::string mesh_obj(const obj_mesh& m, int object);
std::string parse_mesh_obj(const std::string& text, obj_mesh& m);

// Opens a file to read as the show opens its data files (never blocking, regular
// files only); null with the problem ("missing (...)", "is a directory, not a file",
// "is not a regular file (a FIFO)", "cannot open: ...") otherwise.
std::FILE* open_input(const std::string& path, std::string& problem);
// "" when path is a directory, else "no such directory", "not a directory" or
// "cannot open: ...".
std::string directory_problem(const std::string& path);

// Whole files; "" or the problem ("cannot open: ...").
std::string read_text_file(const std::string& path, std::string& text);
std::string write_text_file(const std::string& path, const std::string& text);
std::string read_binary_file(const std::string& path, std::vector<uint8_t>& bytes);
std::string write_binary_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace datatool
