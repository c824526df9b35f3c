#include "data/pictures.h"

#include <cstdlib>
#include <string>

#include "data/checks.h"
#include "data/reader.h"
#include "vpc/vpc.h"

namespace tarni {

sprite_picture sprite_pictures[sprite_picture_count];
large_picture large_pictures[large_picture_count];
ball_path ball_paths[ball_path_count];
path_keys spare_point_lists[2];

namespace {

const char* const container_name = "tarni.dat";
std::string last_record = "no record";

// Drawing positions of sprite pictures 0-29 (those not listed are at (0, 0)).
struct position {
    int32_t x, y;
};
constexpr position sprite_positions[30] = {
    {30, 30}, {80, 120}, {180, 50}, {230, 50}, {70, 100}, {200, 130}, {40, 40}, {0, 0},
    {0, 0},   {0, 0},    {0, 0},    {0, 0},    {0, 0},    {0, 0},     {0, 0},   {0, 0},
    {0, 0},   {0, 0},    {0, 0},    {0, 0},    {0, 0},    {0, 0},     {0, 0},   {0, 0},
    {0, 0},   {0, 0},    {0, 0},    {0, 0},    {41, 46},  {144, 117},
};

// The five ball paths: labels and radii (strength = r * r).
struct ball_spec {
    const char* label;
    int32_t r;
};
constexpr ball_spec ball_specs[ball_path_count] = {
    {"d1.dat", 660}, {"d2.dat", 384}, {"d3.dat", 336}, {"d4.dat", 600}, {"d5.dat", 288}};

// Reads the width, height and palette of a picture record.
void read_picture_header(const std::string& record, int32_t& w, int32_t& h, uint8_t* palette) {
    w = read_u16(data_file, record, "width");
    h = read_u16(data_file, record, "height");
    read_bytes(data_file, palette, palette_size, record, "palette");
}

// Reads the w x h pixel block of a record whose header passed (problem empty) into
// a new zero-filled block with extra bytes after it. A record that broke a rule
// is fatal, except in a check session, where it is reported and its pixels skipped
// (nullptr is returned).
uint8_t* read_picture_pixels(const std::string& record, int32_t w, int32_t h, size_t extra,
                             const std::string& problem) {
    const uint64_t n = uint64_t(w) * uint64_t(h);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    last_record = record;
    if (!problem.empty()) {
        if (!check_session_active()) data_fail(data_file, record, problem);
        skip_bytes(data_file, n, record, "pixels");
        report_record(container_name, record, size, problem);
        return nullptr;
    }
    // Fail on a short file before allocating for it.
    if (reader_remaining(data_file) < n) skip_bytes(data_file, n, record, "pixels");
    uint8_t* block = static_cast<uint8_t*>(std::calloc(size_t(n) + extra + 1, 1));
    if (!block)
        vpc::fatal("out of memory for %s of %s (%s)", record.c_str(), container_name, size.c_str());
    try {
        read_bytes(data_file, block, n, record, "pixels");
    } catch (...) {
        std::free(block);
        throw;
    }
    report_record(container_name, record, size, "");
    return block;
}

// Reads one point list into dest (count and keys as stored). A list that breaks
// the rules is fatal, or in a check session reported and skipped when its bytes
// can still be found. Returns false when the list was rejected.
bool read_point_list(const char* label, const std::string& record, path_keys& dest) {
    const int32_t n = read_i32(data_file, record, "key count");
    last_record = record;
    const std::string problem = point_list_problem(label, n);
    const std::string size = std::to_string(n) + " keys";
    if (!problem.empty()) {
        if (!check_session_active() || n < 0) data_fail(data_file, record, problem);
        skip_bytes(data_file, uint64_t(n) * 12, record, "keys");
        report_record(container_name, record, size, problem);
        return false;
    }
    uint8_t raw[path_key_capacity * 12];
    read_bytes(data_file, raw, uint64_t(n) * 12, record, "keys");
    for (int32_t k = 0; k < n; ++k) {
        int32_t v[3];
        for (int c = 0; c < 3; ++c) {
            const uint8_t* b = raw + k * 12 + c * 4;
            v[c] = int32_t(b[0] | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) |
                           (uint32_t(b[3]) << 24));
        }
        dest.key[k] = {v[0], v[1], v[2]};
    }
    dest.count = n;
    report_record(container_name, record, size, "");
    return true;
}

}  // namespace

void open_data_file() {
    last_record = "no record";
    reader_open(data_file, container_name);
}

void close_data_file() {
    reader_close(data_file, true, last_record);
}

void load_sprite_picture(int32_t index, int32_t x, int32_t y) {
    if (index < 0 || index >= sprite_picture_count) vpc::fatal("no sprite picture %d", index);
    const std::string record = "sprite picture " + std::to_string(index);
    sprite_picture& p = sprite_pictures[index];
    std::free(p.pixels);
    p = sprite_picture{};
    int32_t w = 0, h = 0;
    read_picture_header(record, w, h, p.palette);
    uint8_t* pixels =
        read_picture_pixels(record, w, h, 0, sprite_picture_problem(index, w, h, x, y));
    if (pixels) {
        p.width = w;
        p.height = h;
        p.pixels = pixels;
    }
    p.x = x;
    p.y = y;
}

void load_large_picture(int32_t index) {
    if (index < 0 || index >= large_picture_count) vpc::fatal("no large picture %d", index);
    const std::string record = "large picture " + std::to_string(index);
    large_picture& p = large_pictures[index];
    std::free(p.pixels);
    p = large_picture{};
    int32_t w = 0, h = 0;
    read_picture_header(record, w, h, p.palette);
    // The exploding picture keeps 2,240 zero bytes after its pixels.
    const size_t extra = index == 1 ? 2240 : 0;
    uint8_t* pixels = read_picture_pixels(record, w, h, extra, large_picture_problem(index, w, h));
    if (pixels) {
        p.width = w;
        p.height = h;
        p.pixels = pixels;
    }
}

void load_ball_path(int32_t index, int32_t r, const char* label) {
    if (index < 0 || index >= ball_path_count) vpc::fatal("no ball path %d", index);
    ball_path& b = ball_paths[index];
    b.strength = int32_t(uint32_t(r) * uint32_t(r));
    read_point_list(label,
                    std::string("point list ") + label + " (ball " + std::to_string(index) + ")",
                    b.keys);
    b.x = 160;
    b.y = 100;
}

void load_path(camera_path& path, int32_t sx, int32_t sy, int32_t sz, const char* label) {
    if (!read_point_list(label, std::string("point list ") + label, path)) return;
    last_path_count = path.count;
    for (int32_t k = 0; k < path.count; ++k) {
        vec3& v = path.key[k];
        v.x = fx_mul(v.x, sx);
        v.y = fx_mul(v.y, sy);
        v.z = fx_mul(v.z, sz);
    }
}

void load_camera_paths() {
    load_path(path_j25, 90000, 1048576, 90000, "j25.pth");
    load_path(path_fro, 65536, 65536, 65536, "fro.pth");
    load_path(path_k0, 45000, 45000, 45000, "k0.dat");
    load_path(path_k1, 45000, 45000, 45000, "k1.dat");
    load_path(path_kt, 65536, 8388608, 65536, "kt.dat");
}

void sprite_picture_position(int32_t index, int32_t& x, int32_t& y) {
    const bool listed = index >= 0 && index < 30;
    x = listed ? sprite_positions[index].x : 0;
    y = listed ? sprite_positions[index].y : 0;
}

void load_graphics() {
    open_data_file();
    for (int32_t i = 0; i < 30; ++i) {
        load_sprite_picture(i, sprite_positions[i].x, sprite_positions[i].y);
    }
    for (int32_t i = 0; i < large_picture_count; ++i) load_large_picture(i);
    load_sprite_picture(30, 0, 0);
}

void load_point_lists() {
    load_camera_paths();
    for (int32_t i = 0; i < ball_path_count; ++i) {
        load_ball_path(i, ball_specs[i].r, ball_specs[i].label);
    }
    read_point_list("p0.dat", "point list p0.dat", spare_point_lists[0]);
    read_point_list("p1.dat", "point list p1.dat", spare_point_lists[1]);
    close_data_file();
}

void free_pictures() {
    for (sprite_picture& p : sprite_pictures) {
        std::free(p.pixels);
        p.pixels = nullptr;
    }
    for (large_picture& p : large_pictures) {
        std::free(p.pixels);
        p.pixels = nullptr;
    }
}

}  // namespace tarni
