// Test helper: a tiny valid data set (tarni.dat, tarni.ofs, tarni.gen, tarni.3d),
// built in memory so a test can damage any record before writing it out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tarni_test {

struct picture_data {
    uint16_t width = 0, height = 0;
    std::vector<uint8_t> palette;  // 768 bytes
    std::vector<uint8_t> pixels;   // width * height bytes (may be made shorter or longer)
};

struct key_data {
    int32_t x, y, z;
};

struct point_list_data {
    int32_t count = 0;           // the stored count field
    std::vector<key_data> keys;  // the keys written after it (normally count of them)
};

struct object_data {
    std::vector<key_data> vertices;    // x, y, z
    std::vector<key_data> faces;       // i0, i1, i2
    std::vector<key_data> tex_coords;  // u, v, ignored
    std::vector<key_data> face_tex;    // t0, t1, t2
    // Count fields written to the file; use_size writes the vector's size.
    static constexpr int32_t use_size = INT32_MIN;
    int32_t vertex_count = use_size, face_count = use_size, tex_count = use_size,
            face_tex_count = use_size;
};

// Point lists in container order.
enum point_list_index {
    list_j25,
    list_fro,
    list_k0,
    list_k1,
    list_kt,
    list_d1,
    list_d2,
    list_d3,
    list_d4,
    list_d5,
    list_p0,
    list_p1,
    point_list_total
};

struct data_set {
    picture_data sprites[31];
    picture_data large[8];
    point_list_data lists[point_list_total];
    std::vector<uint8_t> offsets;  // tarni.ofs bytes (128,000)
    std::vector<uint8_t> lookup;   // tarni.gen bytes (65,536)
    object_data objects[4];
    std::vector<uint8_t> dat_trailer;  // bytes appended after the last record
    std::vector<uint8_t> obj_trailer;  // bytes appended after the fourth object
};

// Every record at its smallest valid size: sprite pictures 0-6 3x3, logo 320x2,
// credits 8x2 (lettering 1 on 0), plasma sprites 3x3, large pictures at their
// required sizes, 4-key point lists (the unused ones empty), identity offsets, a
// lookup ramp, four small tetrahedra.
data_set make_data_set();
// Size in bytes each file will have.
size_t dat_size(const data_set& d);

// Writes the four files into dir (created if missing); files named in omit are not
// written (and removed if present). Returns dir.
std::string write_data_set(const data_set& d, const std::string& dir,
                           const std::vector<std::string>& omit = {});
// A fresh empty directory under the system's temporary directory.
std::string make_temp_dir(const std::string& tag);

// Byte-level damage of a written file.
void truncate_file(const std::string& path, size_t new_size);
void append_bytes(const std::string& path, size_t n, uint8_t value = 0);

}  // namespace tarni_test
