/*
 * Builds a data set of simple computed patterns and turns it into the bytes of four files. The
 * path is make_data_set, then any damage a test does to the struct, then write_data_set, which
 * serialises through dat_bytes and object_bytes. Those two never compare counts and sizes with the
 * vectors beside them, so a damaged record reaches the disk still damaged. Directories from
 * make_temp_dir go into one shared list and are removed at process exit.
 */
#include "support/data_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace tarni_test {

namespace {

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t(v >> 8));
}

// The cast to unsigned makes the shifts plain bit moves for negative values too: -2 goes out as FE
// FF FF FF.
void put_i32(std::vector<uint8_t>& out, int32_t v) {
    const uint32_t u = uint32_t(v);
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(u >> (8 * k)));
}

void put_keys(std::vector<uint8_t>& out, const std::vector<key_data>& keys) {
    for (const key_data& k : keys) {
        put_i32(out, k.x);
        put_i32(out, k.y);
        put_i32(out, k.z);
    }
}

// A palette of 0-63 ramps, distinct per seed.
std::vector<uint8_t> ramp_palette(int seed) {
    std::vector<uint8_t> p(768);
    for (int i = 0; i < 256; ++i) {
        p[size_t(3 * i)] = uint8_t((i + seed) & 63);
        p[size_t(3 * i + 1)] = uint8_t((i >> 2) & 63);
        p[size_t(3 * i + 2)] = uint8_t((63 - (i & 63) + seed) & 63);
    }
    return p;
}

picture_data picture(uint16_t w, uint16_t h, int seed, bool lettering = false) {
    picture_data p;
    p.width = w;
    p.height = h;
    p.palette = ramp_palette(seed);
    p.pixels.resize(size_t(w) * h);
    for (size_t i = 0; i < p.pixels.size(); ++i) {
        // Pixels run row by row: in a picture 320 wide, index 321 is x = 1, y = 1, which with seed
        // 7 gives 3 + 5 + 7 = 15. Lettering makes a checkerboard of 0 and 1 instead.
        const size_t x = i % (w ? w : 1), y = i / (w ? w : 1);
        p.pixels[i] = lettering ? uint8_t((x + y) & 1) : uint8_t((x * 3 + y * 5 + seed) & 0xFF);
    }
    return p;
}

// Key k is start + k * step, so start x -16384 with step 8192 and n = 4 gives -16384, -8192, 0 and
// 8192. With n = 0 there are no keys and the count is 0.
point_list_data list(int32_t n, key_data start, key_data step) {
    point_list_data l;
    l.count = n;
    for (int32_t k = 0; k < n; ++k) {
        l.keys.push_back({start.x + k * step.x, start.y + k * step.y, start.z + k * step.z});
    }
    return l;
}

object_data tetrahedron(int32_t r) {
    object_data o;
    o.vertices = {{r, r, r}, {r, -r, -r}, {-r, r, -r}, {-r, -r, r}};
    o.faces = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
    o.tex_coords = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}};
    o.face_tex = {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}};
    return o;
}

// Picks the stored count. Only INT32_MIN stands for the real size; 0, -1 or a far too large number
// is written as given.
int32_t field(int32_t declared, size_t size) {
    return declared != object_data::use_size ? declared : int32_t(size);
}

std::vector<uint8_t> dat_bytes(const data_set& d) {
    std::vector<uint8_t> out;
    auto put_picture = [&out](const picture_data& p) {
        put_u16(out, p.width);
        put_u16(out, p.height);
        out.insert(out.end(), p.palette.begin(), p.palette.end());
        out.insert(out.end(), p.pixels.begin(), p.pixels.end());
    };
    // Sprite 30 comes after the large pictures in the file, although it sits with the other
    // sprites in memory. Changing this order moves the records behind it.
    for (int i = 0; i < 30; ++i) put_picture(d.sprites[i]);
    for (const picture_data& p : d.large) put_picture(p);
    put_picture(d.sprites[30]);
    for (const point_list_data& l : d.lists) {
        put_i32(out, l.count);
        put_keys(out, l.keys);
    }
    out.insert(out.end(), d.dat_trailer.begin(), d.dat_trailer.end());
    return out;
}

std::vector<uint8_t> object_bytes(const data_set& d) {
    std::vector<uint8_t> out;
    int seed = 0;
    for (const object_data& o : d.objects) {
        put_i32(out, field(o.vertex_count, o.vertices.size()));
        put_i32(out, field(o.face_count, o.faces.size()));
        put_keys(out, o.vertices);
        put_keys(out, o.faces);
        put_i32(out, field(o.tex_count, o.tex_coords.size()));
        put_keys(out, o.tex_coords);
        put_i32(out, field(o.face_tex_count, o.face_tex.size()));
        put_keys(out, o.face_tex);
        // The cast keeps the low byte, so the sum wraps: i = 0x1234 with seed 1 gives 0x26 + 1 =
        // 0x27.
        for (int i = 0; i < 65536; ++i) out.push_back(uint8_t(((i >> 8) ^ i) + seed));  // light
        out.insert(out.end(), 778, 0);
        for (int i = 0; i < 65536; ++i) out.push_back(uint8_t((i >> 9) + (i & 0xFF) / 2));  // bump
        out.insert(out.end(), 10, 0);
        const std::vector<uint8_t> pal = ramp_palette(seed * 7);
        out.insert(out.end(), pal.begin(), pal.end());
        for (int i = 0; i < 65536; ++i) out.push_back(uint8_t(i * 3 + seed));  // texture
        ++seed;
    }
    out.insert(out.end(), d.obj_trailer.begin(), d.obj_trailer.end());
    return out;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    // An empty vector skips fwrite, since its data() may be null. The file is closed before the
    // count is checked, so the throw does not leak the handle.
    const size_t n = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (n != bytes.size()) throw std::runtime_error("short write of " + path);
}

}  // namespace

data_set make_data_set() {
    data_set d;
    for (int i = 0; i <= 6; ++i) d.sprites[i] = picture(3, 3, i);
    d.sprites[7] = picture(320, 2, 7);
    for (int i = 8; i <= 27; ++i) d.sprites[i] = picture(8, 2, i, true);
    d.sprites[28] = picture(3, 3, 28);
    d.sprites[29] = picture(3, 3, 29);
    d.sprites[30] = picture(8, 2, 30, true);
    const uint16_t large_w[8] = {320, 320, 320, 640, 256, 640, 256, 640};
    const uint16_t large_h[8] = {200, 200, 33, 480, 256, 480, 256, 480};
    for (int i = 0; i < 8; ++i) d.large[i] = picture(large_w[i], large_h[i], 40 + i);
    // Camera paths in raw units (the loader scales them); balls in 65,536 = half frame.
    d.lists[list_j25] = list(4, {0, 0, 0}, {256, 4096, 0});
    d.lists[list_fro] = list(0, {0, 0, 0}, {0, 0, 0});
    d.lists[list_k0] = list(4, {-16384, 0, 0}, {8192, 4096, 0});
    d.lists[list_k1] = list(4, {-16384, 0, 32768}, {8192, 4096, 0});
    d.lists[list_kt] = list(4, {0, 0, 0}, {512, 512, 0});
    for (int b = 0; b < 5; ++b) {
        // Relies on list_d1 to list_d5 being consecutive. The starts lie 8192 apart, from x =
        // -32768 for b = 0 to x = 0 for b = 4.
        d.lists[list_d1 + b] = list(4, {-32768 + b * 8192, -16384, 0}, {16384, 8192, 0});
    }
    d.lists[list_p0] = list(0, {0, 0, 0}, {0, 0, 0});
    d.lists[list_p1] = list(0, {0, 0, 0}, {0, 0, 0});
    d.offsets.resize(128000);
    // Each entry is its own index as 16 bits, low byte first: entry 300 is 2C 01. The last, 63999,
    // still fits.
    for (int i = 0; i < 64000; ++i) {
        d.offsets[size_t(2 * i)] = uint8_t(i & 0xFF);
        d.offsets[size_t(2 * i + 1)] = uint8_t(i >> 8);
    }
    d.lookup.resize(65536);
    for (int i = 0; i < 65536; ++i) d.lookup[size_t(i)] = uint8_t((i >> 8) + (i & 0xFF));
    for (int o = 0; o < 4; ++o) d.objects[o] = tetrahedron(40 + 20 * o);
    return d;
}

// Measures tarni.dat alone, by building it in full, so shortened pixels and dat_trailer count too.
size_t dat_size(const data_set& d) {
    return dat_bytes(d).size();
}

namespace {

// The directories this test process made, removed when it exits. A death test's child
// exits through the same destructors, so only the process that made them removes them.
struct temp_dirs {
    pid_t owner = ::getpid();
    std::vector<std::string> paths;
    ~temp_dirs() {
        if (::getpid() != owner) return;
        // The error_code form of remove_all reports a failure through ec instead of throwing; an
        // exception leaving a destructor would end the process.
        std::error_code ec;
        for (const std::string& p : paths) std::filesystem::remove_all(p, ec);
    }
};

temp_dirs& made_dirs() {
    static temp_dirs dirs;
    return dirs;
}

}  // namespace

std::string make_temp_dir(const std::string& tag) {
    namespace fs = std::filesystem;
    static int serial = 0;
    temp_dirs& dirs = made_dirs();
    for (;;) {
        const fs::path p =
            fs::temp_directory_path() /
            ("tarni_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        // create_directories returns false for a directory that already exists, such as one left
        // by an earlier process with the same id. The loop then tries the next serial.
        if (fs::create_directories(p)) {
            dirs.paths.push_back(p.string());
            return p.string();
        }
    }
}

std::string write_data_set(const data_set& d, const std::string& dir,
                           const std::vector<std::string>& omit) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    auto emit = [&](const char* name, const std::vector<uint8_t>& bytes) {
        const std::string path = (fs::path(dir) / name).string();
        for (const std::string& o : omit) {
            if (o == name) {
                // dir may hold files from an earlier call, and an omitted one must not survive.
                // Removing a missing file is no error.
                fs::remove(path);
                return;
            }
        }
        write_file(path, bytes);
    };
    emit("tarni.dat", dat_bytes(d));
    emit("tarni.ofs", d.offsets);
    emit("tarni.gen", d.lookup);
    emit("tarni.3d", object_bytes(d));
    return dir;
}

// A size above the current one extends the file with zeros; a missing file throws.
void truncate_file(const std::string& path, size_t new_size) {
    std::filesystem::resize_file(path, new_size);
}

void append_bytes(const std::string& path, size_t n, uint8_t value) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) throw std::runtime_error("cannot append to " + path);
    for (size_t i = 0; i < n; ++i) std::fputc(value, f);
    std::fclose(f);
}

}  // namespace tarni_test
