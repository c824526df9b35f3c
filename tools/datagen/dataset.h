// The whole generated data set, record by record, and its file writers.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common.h"

namespace datagen {

using key = std::array<int32_t, 3>;
using point_list = std::vector<key>;

// The positions start-up gives sprite pictures 0-29 (credits get theirs later).
struct sprite_place {
    int x, y;
};
extern const sprite_place sprite_places[30];

// The show's fixed palette of the picture-sprite part: grey ramp, red to cyan,
// falling grey (192 entries; the rest black).
void sprite_part_palette(uint8_t* palette);

struct object_mesh {
    std::vector<std::array<int32_t, 3>> vertices;
    std::vector<std::array<int32_t, 3>> faces;
    std::vector<std::array<int32_t, 2>> tex;       // u, v in texels
    std::vector<std::array<int32_t, 3>> face_tex;  // one record per face
};

struct object_set {
    object_mesh mesh[4];
    // Maps of each object block (the show keeps the last block's maps for all four;
    // every block carries the same ones).
    std::vector<uint8_t> light_map, bump_height, texture;  // 65,536 bytes each
    uint8_t palette[768] = {};
};

struct dataset {
    indexed_image sprites[31];
    indexed_image large[8];
    point_list camera[5];  // j25, fro, k0, k1, kt (raw keys, before the show's scaling)
    point_list balls[5];
    point_list spare[2];
    std::vector<uint16_t> offset_map;  // 64,000
    std::vector<uint8_t> lookup;       // 65,536 (before folding)
    object_set objects;
};

// Builders, each filling its records (pictures.cpp, objects.cpp, paths.cpp, tables.cpp).
void make_melting_sprites(dataset& ds);     // sprites 0-6
void make_logos(dataset& ds);               // sprite 7, large 2
void make_credits(dataset& ds);             // sprites 8-27, 30
void make_plasma_pictures(dataset& ds);     // sprites 28, 29
void make_explosion_pictures(dataset& ds);  // large 0, 1
void make_stills(dataset& ds);              // large 3, 5, 7
void make_textures(dataset& ds);            // large 4, 6
void make_objects(dataset& ds);
void make_paths(dataset& ds);
void make_tables(dataset& ds);

// Every rule the show relies on, checked on the generated records; returns the
// problems found (empty when the set is sound).
std::vector<std::string> check_dataset(const dataset& ds);

// File images of tarni.dat, tarni.3d, tarni.ofs and tarni.gen.
std::vector<uint8_t> container_bytes(const dataset& ds);
std::vector<uint8_t> object_file_bytes(const dataset& ds);
std::vector<uint8_t> offset_map_bytes(const dataset& ds);
std::vector<uint8_t> lookup_bytes(const dataset& ds);

// The show's Catmull-Rom evaluation of a key list at path time t (key i + 1 at
// t = 256 i), in double precision, before any scaling: for the rule checks.
std::array<double, 3> eval_path(const point_list& keys, int32_t t);

// Raw-key scale factors of the five camera paths (16.16, as the show applies them).
extern const int32_t camera_scale[5][3];

uint32_t crc32(const std::vector<uint8_t>& bytes);

// Writes a paletted PNG (6-bit palette scaled to 8 bits); false on failure.
bool write_png(const std::string& path, int w, int h, const uint8_t* px, const uint8_t* palette);
// An 8-bit RGB PNG; false on failure.
bool write_rgb_png(const std::string& path, int w, int h, const uint8_t* rgb);
// Every picture, texture and map of the set as PNG, and a contact sheet.
bool write_previews(const dataset& ds, const std::string& dir);
// The four objects of the written tarni.3d in data_dir, drawn by the show's own
// object engine as both object parts show them (objects.png in dir).
bool write_object_previews(const std::string& data_dir, const std::string& dir);

}  // namespace datagen
