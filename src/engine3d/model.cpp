#include "engine3d/model.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "display/display.h"
#include "engine3d/wrap.h"
#include "vpc/input_file.h"
#include "vpc/vpc.h"

namespace tarni {

object_model object_models[object_count];
int32_t vertex_count = 0;
int32_t face_count = 0;
uint8_t object_palette[768];
uint8_t light_palette[768];

namespace {

constexpr int record_bytes = 12;
uint8_t record_buffer[max_faces * record_bytes];

int32_t le32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

// Reads up to n bytes into dest; whatever the stream cannot supply is zero.
void read_bytes(std::FILE* stream, uint8_t* dest, size_t n) {
    std::memset(dest, 0, n);
    (void)std::fread(dest, 1, n, stream);
}

int32_t read_i32(std::FILE* stream) {
    uint8_t b[4];
    read_bytes(stream, b, 4);
    return le32(b);
}

// Reads and discards n bytes (stops early at the end of the stream).
void skip_bytes(std::FILE* stream, int64_t n) {
    uint8_t chunk[4096];
    while (n > 0) {
        size_t want =
            n < static_cast<int64_t>(sizeof chunk) ? static_cast<size_t>(n) : sizeof chunk;
        size_t got = std::fread(chunk, 1, want, stream);
        if (got < want) return;
        n -= static_cast<int64_t>(got);
    }
}

// The count as stored, clamped to 0..capacity; the records beyond capacity are
// skipped when the list is read.
struct count_pair {
    int64_t stored;
    int32_t kept;
};

count_pair read_count(std::FILE* stream, int32_t capacity) {
    int32_t c = read_i32(stream);
    count_pair r{c < 0 ? 0 : c, c < 0 ? 0 : (c > capacity ? capacity : c)};
    return r;
}

// Reads `count.stored` records of three int32; keeps the first `count.kept` in out.
template <class Store>
void read_records(std::FILE* stream, count_pair count, Store store) {
    read_bytes(stream, record_buffer, static_cast<size_t>(count.kept) * record_bytes);
    for (int32_t k = 0; k < count.kept; ++k) {
        const uint8_t* p = record_buffer + static_cast<size_t>(k) * record_bytes;
        store(k, le32(p), le32(p + 4), le32(p + 8));
    }
    skip_bytes(stream, (count.stored - count.kept) * record_bytes);
}

bool in_range(int32_t i, int32_t n) {
    return i >= 0 && i < n;
}

// Double to int32 truncating toward zero; NaN gives 0, out-of-range values saturate.
int32_t trunc_i32(double q) {
    if (std::isnan(q)) return 0;
    if (q >= 2147483648.0) return INT32_MAX;
    if (q <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(q);
}

// The vector scaled to length 256: the length from the 32-bit sum of squares,
// rooted and kept in single precision, each component trunc(c*256 / L) with the
// quotient in double precision (only the root is single; a float quotient would
// round e.g. -244.999996 up to -245). A zero vector (or a sum of squares that
// wrapped negative) gives (0, 0, 0).
int3 unit256(const int3& n) {
    int32_t sum =
        wrap::add(wrap::add(wrap::mul(n.x, n.x), wrap::mul(n.y, n.y)), wrap::mul(n.z, n.z));
    const float len = static_cast<float>(std::sqrt(static_cast<double>(sum)));
    if (!(len > 0.0f)) return {0, 0, 0};
    auto scale = [len](int32_t c) {
        return trunc_i32(static_cast<double>(wrap::mul(c, 256)) / static_cast<double>(len));
    };
    return {scale(n.x), scale(n.y), scale(n.z)};
}

void derive_bump_gradients() {
    const uint8_t* h = map_plane(shade_table_plane);
    uint8_t* dx = map_plane(bump_dx_plane);
    uint8_t* dy = map_plane(bump_dy_plane);
    for (int r = 0; r < 256; ++r) {
        for (int c = 0; c < 256; ++c) {
            int left = h[r * 256 + ((c - 1) & 255)], right = h[r * 256 + ((c + 1) & 255)];
            int up = h[((r - 1) & 255) * 256 + c], down = h[((r + 1) & 255) * 256 + c];
            dx[r * 256 + c] = static_cast<uint8_t>(left - right);
            dy[r * 256 + c] = static_cast<uint8_t>(up - down);
        }
    }
}

}  // namespace

namespace {

// The object's counts and records, its light map and its bump heights.
void read_object_head(std::FILE* stream, int index) {
    object_model& m = object_models[index & 3];
    std::memset(&m, 0, sizeof m);

    count_pair v = read_count(stream, max_vertices);
    count_pair f = read_count(stream, max_faces);
    vertex_count = v.kept;
    face_count = f.kept;
    read_records(stream, v, [&m](int32_t k, int32_t a, int32_t b, int32_t c) {
        m.vertices[k] = {a, b, c};
    });
    // A face naming a vertex outside the list becomes (0, 0, 0): zero area, never drawn.
    read_records(stream, f, [&m, v](int32_t k, int32_t a, int32_t b, int32_t c) {
        bool ok = in_range(a, v.kept) && in_range(b, v.kept) && in_range(c, v.kept);
        m.faces[k] = ok ? int3{a, b, c} : int3{0, 0, 0};
    });
    count_pair n = read_count(stream, max_tex_coords);
    read_records(stream, n, [&m](int32_t k, int32_t u, int32_t vv, int32_t) {
        m.tex_coords[k] = {u, vv};
    });
    count_pair q = read_count(stream, max_faces);
    read_records(stream, q, [&m, n](int32_t k, int32_t a, int32_t b, int32_t c) {
        m.face_tex[k] = {in_range(a, n.kept) ? a : 0, in_range(b, n.kept) ? b : 0,
                         in_range(c, n.kept) ? c : 0};
    });

    read_bytes(stream, map_plane(light_map_plane), plane_size);
    skip_bytes(stream, 778);
    read_bytes(stream, map_plane(shade_table_plane), plane_size);  // bump heights
}

// The object's palette (uploaded) and surface texture.
void read_object_tail(std::FILE* stream) {
    skip_bytes(stream, 10);
    read_bytes(stream, object_palette, sizeof object_palette);
    upload_palette(object_palette);
    read_bytes(stream, map_plane(surface_texture_plane), plane_size);
}

}  // namespace

void load_object(std::FILE* stream, int index) {
    read_object_head(stream, index);
    derive_bump_gradients();
    read_object_tail(stream);
    build_shade_table();
}

void read_object(std::FILE* stream, int index) {
    read_object_head(stream, index);
    read_object_tail(stream);
}

void compute_normals(int index) {
    object_model& m = object_models[index & 3];
    const int32_t nv = vertex_count, nf = face_count;
    for (int32_t v = 0; v < nv; ++v) m.normals[v] = {0, 0, 0};
    for (int32_t f = 0; f < nf; ++f) {
        const int3& face = m.faces[f];
        const int3 &p0 = m.vertices[face.x], &p1 = m.vertices[face.y], &p2 = m.vertices[face.z];
        int3 e1{wrap::sub(p1.x, p0.x), wrap::sub(p1.y, p0.y), wrap::sub(p1.z, p0.z)};
        int3 e2{wrap::sub(p1.x, p2.x), wrap::sub(p1.y, p2.y), wrap::sub(p1.z, p2.z)};
        int3 n{wrap::sub(wrap::mul(e1.y, e2.z), wrap::mul(e1.z, e2.y)),
               wrap::sub(wrap::mul(e1.z, e2.x), wrap::mul(e1.x, e2.z)),
               wrap::sub(wrap::mul(e1.x, e2.y), wrap::mul(e1.y, e2.x))};
        int3 u = unit256(n);
        m.face_normals[f] = u;
        for (int32_t i : {face.x, face.y, face.z}) {
            int3& acc = m.normals[i];
            acc = {wrap::add(acc.x, u.x), wrap::add(acc.y, u.y), wrap::add(acc.z, u.z)};
        }
    }
    for (int32_t v = 0; v < nv; ++v) m.normals[v] = unit256(m.normals[v]);
}

void build_shade_table() {
    uint8_t* t = map_plane(shade_table_plane);
    for (uint32_t j = 0; j < 256; ++j) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t s = (i * i * j * j) >> 19;  // below 2^32 for bytes
            t[j * 256 + i] = static_cast<uint8_t>(s > 255 ? 255 : s);
        }
    }
}

void build_light_palette(int32_t red_peak, int32_t green_peak, int32_t blue_peak, float knee) {
    const float knee_pos = knee * 255.0f;
    float k_len = knee_pos;
    if (k_len < 1.0f) k_len = 1.0f;
    float m_len = 255.0f - knee * 255.0f;
    if (m_len < 1.0f) m_len = 1.0f;
    const float peak[3] = {static_cast<float>(red_peak), static_cast<float>(green_peak),
                           static_cast<float>(blue_peak)};
    float lower[3], upper[3], value[3] = {0.0f, 0.0f, 0.0f};
    for (int c = 0; c < 3; ++c) {
        lower[c] = peak[c] / k_len;
        upper[c] = (255.0f - peak[c]) / m_len;
    }
    for (int i = 0; i < 256; ++i) {
        dac_write_start(i);
        for (int c = 0; c < 3; ++c) {
            int32_t b = trunc_i32(value[c] * 0.25f);
            b = b > 63 ? 63 : (b < 0 ? 0 : b);
            light_palette[3 * i + c] = static_cast<uint8_t>(b);
            dac_write_byte(static_cast<uint8_t>(b));
        }
        const float fi = static_cast<float>(i);
        for (int c = 0; c < 3; ++c)
            value[c] = fi > knee_pos ? peak[c] + (fi - k_len) * upper[c] : fi * lower[c];
    }
}

// The start-up check has refused anything larger already; the loader holds to it too.
constexpr uint64_t object_file_max_bytes = uint64_t(256) << 20;

void load_objects() {
    const std::string path = vpc::data_path("tarni.3d");
    uint64_t size = 0;
    std::string error;
    std::FILE* stream = vpc::open_input_file(path, object_file_max_bytes, size, error);
    if (!stream) vpc::fatal("cannot open %s: %s", path.c_str(), error.c_str());
    for (int i = 0; i < object_count; ++i) load_object(stream, i);
    std::fclose(stream);
    build_light_palette(200, 200, 255, 0.7f);
    for (int i = 0; i < object_count; ++i) compute_normals(i);
}

}  // namespace tarni
