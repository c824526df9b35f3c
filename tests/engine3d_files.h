// Helpers of the object-engine tests: tiny "tarni.3d" blocks built in memory.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine3d/model.h"

namespace engine3d_test {

using plane_fn = std::function<uint8_t(int row, int col)>;

struct object_spec {
    std::vector<tarni::int3> vertices;
    std::vector<tarni::int3> faces;
    std::vector<tarni::tex_coord> tex;
    std::vector<tarni::int3> face_tex;
    // Counts written to the file; -1 = the list's own size.
    int32_t v_count = -1, f_count = -1, n_count = -1, q_count = -1;
    plane_fn light = [](int r, int c) { return uint8_t(r ^ c); };
    plane_fn height = [](int r, int c) { return uint8_t(r * 3 + c * 5); };
    plane_fn texture = [](int r, int c) { return uint8_t(r + c); };
    uint8_t palette_base = 0;  // palette byte i = (palette_base + i) & 63
};

inline void put32(std::vector<uint8_t>& out, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(u >> (8 * k)));
}

inline void put_plane(std::vector<uint8_t>& out, const plane_fn& f) {
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c) out.push_back(f(r, c));
}

// One object block as the file stores it; the record lists are written as given
// (the counts may differ from them to make bad files).
inline std::vector<uint8_t> object_block(const object_spec& s) {
    std::vector<uint8_t> out;
    auto count = [](int32_t c, size_t n) { return c >= 0 ? c : int32_t(n); };
    put32(out, count(s.v_count, s.vertices.size()));
    put32(out, count(s.f_count, s.faces.size()));
    for (auto& v : s.vertices) put32(out, v.x), put32(out, v.y), put32(out, v.z);
    for (auto& f : s.faces) put32(out, f.x), put32(out, f.y), put32(out, f.z);
    put32(out, count(s.n_count, s.tex.size()));
    for (auto& t : s.tex) put32(out, t.u), put32(out, t.v), put32(out, 12345);
    put32(out, count(s.q_count, s.face_tex.size()));
    for (auto& t : s.face_tex) put32(out, t.x), put32(out, t.y), put32(out, t.z);
    put_plane(out, s.light);
    out.insert(out.end(), 778, 0xEE);
    put_plane(out, s.height);
    out.insert(out.end(), 10, 0xDD);
    for (int i = 0; i < 768; ++i) out.push_back(uint8_t((s.palette_base + i) & 63));
    put_plane(out, s.texture);
    return out;
}

// A square of two triangles facing the viewer (clockwise on screen), 40 units wide.
inline object_spec square_object() {
    object_spec s;
    s.vertices = {{-40, -40, 0}, {40, -40, 0}, {40, 40, 0}, {-40, 40, 0}};
    s.faces = {{0, 1, 2}, {0, 2, 3}};
    s.tex = {{0, 0}, {255, 0}, {255, 255}, {0, 255}};
    s.face_tex = {{0, 1, 2}, {0, 2, 3}};
    return s;
}

// An in-memory read-only stream over bytes (kept alive by the caller).
inline std::FILE* memory_stream(std::vector<uint8_t>& bytes) {
    return fmemopen(bytes.data(), bytes.size(), "rb");
}

// Writes the blocks back to back as dir/tarni.3d.
inline void write_object_file(const std::string& dir, const std::vector<object_spec>& objects) {
    std::string path = dir + "/tarni.3d";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    for (auto& o : objects) {
        auto b = object_block(o);
        std::fwrite(b.data(), 1, b.size(), f);
    }
    std::fclose(f);
}

}  // namespace engine3d_test
