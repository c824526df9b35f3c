// One function per reader of outside data, shared by the fuzz targets (fuzz/) and
// the regression test that replays their findings (tests/test_fuzz_regressions.cpp).
// Each takes the whole input as the bytes of one file, runs it through the show's
// own loaders and checks, then through the code that consumes what they accepted,
// and returns whether the input was accepted. A rejected input is a normal outcome;
// only a crash, a sanitizer report or a hang is a finding.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "data/checks.h"
#include "data/pictures.h"
#include "data/reader.h"
#include "data/tables.h"
#include "display/display.h"
#include "effects2d/logo.h"
#include "effects2d/sprites.h"
#include "effects2d/stills.h"
#include "engine3d/model.h"
#include "engine3d/transform.h"
#include "musickit/kit.h"
#include "musickit/kit_offline.h"
#include "musickit/xm_scan.h"
#include "scenes/path.h"
#include "scenes/plasma.h"
#include "show/clock.h"
#include "show/state.h"
#include "vpc/clock.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace tarni_fuzz {

// A vpc::fatal reached while an input is fed (a loader path outside the checked
// reads, e.g. running out of memory) arrives here as an exception, so it is a
// rejection and not a process exit.
struct fatal_exit {};

inline void throw_fatal_exit() {
    throw fatal_exit{};
}

// The private data directory of this process: the fed bytes are written there under
// the name the loader opens. Made once; removed when the process ends.
inline const std::string& data_dir() {
    // Never destroyed: the exit handler below still needs it.
    static const std::string* dir = [] {
        std::error_code ec;
        std::filesystem::path base = "/dev/shm";
        if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
        std::filesystem::path d = base / ("tarni-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(d, ec);
        std::atexit([] {
            std::error_code e;
            std::filesystem::remove_all(data_dir(), e);
        });
        return new std::string(d.string());
    }();
    return *dir;
}

// Headless virtual PC in mode 0x13 with the show's buffers allocated; vpc::fatal
// turned into fatal_exit. Idempotent.
inline void prepare() {
    static bool done = false;
    if (done) return;
    done = true;
    vpc::mutable_options().headless = true;
    vpc::use_virtual_clock(true);
    vpc::set_data_dir(data_dir());
    vpc::set_fatal_cleanup(throw_fatal_exit);
    tarni::set_bios_mode(0x13);
    tarni::allocate_buffers();
    tarni::build_sine_tables();
}

inline void write_file(const char* name, const uint8_t* data, size_t size) {
    const std::string path = data_dir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

// Evaluates a loaded path across all its segments and a little beyond both ends.
inline void walk_path(const tarni::path_keys& keys) {
    tarni::vec3 out;
    const int32_t end = (keys.count + 1) * 256;
    for (int32_t t = -512; t <= end; t += 37) tarni::path_eval(&out, t, keys);
}

// The parts that draw pictures whose sizes and positions come from tarni.dat, with
// what they accepted: every sprite at the extremes of its shake, the melting blur,
// both logos at several stretches, the credits column at several scroll positions.
inline void draw_accepted_pictures() {
    using namespace tarni;
    const int32_t shakes[][2] = {{-5, -5}, {4, 4}, {-5, 4}, {4, -5}};
    for (int i : {0, 1, 2, 3, 4, 5, 6, 28, 29}) {
        for (const auto& j : shakes) {
            sprite_pictures[i].jitter_x = j[0];
            sprite_pictures[i].jitter_y = j[1];
            draw_sprite_picture(i, sprite_pictures, back_buffer);
        }
        sprite_pictures[i].jitter_x = sprite_pictures[i].jitter_y = 0;
        if (i <= 6) blur_sprite_picture(i, sprite_pictures);
    }
    const sprite_picture& logo = sprite_pictures[7];
    for (int32_t x : {0, 1, 160, 319}) {
        draw_logo_scaled(x, ((200 - logo.height) >> 1) * 320, logo.height - 1, mix_table_154,
                         logo.pixels, back_buffer);
        draw_logo_scaled(x, 26560, 32, mix_table_256, large_pictures[2].pixels, back_buffer);
    }
    const sprite_picture& closing = sprite_pictures[30];
    const int32_t stop = (closing.height >> 1) + closing.y - 242;
    for (int32_t scroll : {0, 1, 480, stop / 2, stop - 1, stop}) draw_credits(scroll, work_area);
}

// tarni.dat through load_graphics and load_point_lists, first as start-up reads it
// (any problem rejects the file), then as --check-data reads it (bad records are
// reported and skipped). An accepted file is laid out, drawn and its paths evaluated.
inline bool feed_container(const uint8_t* data, size_t size) {
    prepare();
    write_file("tarni.dat", data, size);
    bool accepted = false;
    try {
        tarni::data_throw_scope throwing;
        tarni::load_graphics();
        tarni::load_point_lists();
        accepted = true;
    } catch (const tarni::data_error&) {
        tarni::reader_abandon(tarni::data_file);
    } catch (const fatal_exit&) {
        tarni::reader_abandon(tarni::data_file);
    }
    if (accepted) {
        tarni::layout_credit_pictures();
        draw_accepted_pictures();
        for (const tarni::camera_path* p :
             {&tarni::path_j25, &tarni::path_k0, &tarni::path_k1, &tarni::path_kt})
            walk_path(*p);
        for (const tarni::ball_path& b : tarni::ball_paths) walk_path(b.keys);
    }
    tarni::free_pictures();

    tarni::set_check_session(true);
    tarni::reset_session_problems();
    try {
        tarni::load_graphics();
        tarni::load_point_lists();
    } catch (const tarni::data_error&) {
        tarni::reader_abandon(tarni::data_file);
    } catch (const fatal_exit&) {
        tarni::reader_abandon(tarni::data_file);
    }
    tarni::set_check_session(false);
    tarni::free_pictures();
    return accepted;
}

// tarni.3d through the checker start-up runs (object_file_problem) and through the
// part's loader, both reading the bytes from memory. A file the checker refuses goes
// through the loader's reading alone (read_object: what it does with bad counts and
// records; the map precalculations after it do the same fixed work on any bytes), an
// accepted one through the whole loader as the show runs it (load_object, normals,
// light palette), and every object is then turned, projected and drawn with both
// fillers at a few angles.
inline bool feed_object_bytes(const uint8_t* data, size_t size) {
    prepare();
    const std::string problem = tarni::object_bytes_problem(data, size);
    const bool accepted = problem.empty();
    static uint8_t nothing = 0;  // an empty input is an empty stream
    std::FILE* stream =
        size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : fmemopen(&nothing, 1, "rb");
    if (!stream) std::abort();
    if (size == 0) (void)std::fgetc(stream);
    for (int i = 0; i < tarni::object_count; ++i) {
        if (accepted)
            tarni::load_object(stream, i);
        else
            tarni::read_object(stream, i);
    }
    std::fclose(stream);
    tarni::build_light_palette(200, 200, 255, 0.7f);
    for (int i = 0; i < tarni::object_count; ++i) tarni::compute_normals(i);
    if (!accepted) return false;
    static const int32_t angles[][3] = {{1000, 5000, 9000}, {16383, 3, 7777}};
    for (int k = 0; k < tarni::object_count; ++k) {
        for (const auto& a : angles) {
            tarni::rotate_object(a[0], a[1], a[2], k);
            tarni::clear_frame(tarni::back_buffer);
            tarni::draw_bump_object(k);
            tarni::clear_frame(tarni::back_buffer);
            tarni::clear_frame(tarni::line_layer);
            tarni::draw_env_object(k);
        }
    }
    return true;
}

// An object file in the compact form the fuzzer works on: each object's counts and
// records as in tarni.3d, but without the 200,164 bytes of maps, gaps and palette that
// follow them (the readers only count those). expand_object_input walks the counts as
// the file lays them out and puts a fixed filling in their place, so a few hundred
// bytes reach every object and the end of the file; bytes after the fourth object stay
// trailing bytes, and an input that stops inside an object gives a file that ends there.
inline const std::vector<uint8_t>& expand_object_input(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> out;
    out.clear();
    size_t pos = 0;
    auto copy = [&](size_t n) {  // false when the input ran out
        const size_t take = std::min(n, size - pos);
        out.insert(out.end(), data + pos, data + pos + take);
        pos += take;
        return take == n;
    };
    auto count = [&](int32_t& value) {
        if (size - pos < 4) return copy(4);
        value = int32_t(uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8 |
                        uint32_t(data[pos + 2]) << 16 | uint32_t(data[pos + 3]) << 24);
        return copy(4);
    };
    auto records = [&](int32_t n) { return copy(n > 0 ? size_t(n) * 12 : 0); };
    constexpr size_t maps = 65536 + 778 + 65536 + 10 + 768 + 65536;
    static const std::vector<uint8_t> filling = [] {  // made once: the harness is traced too
        std::vector<uint8_t> f(maps);
        for (size_t i = 0; i < maps; ++i) f[i] = uint8_t((i * 7) & 63);
        return f;
    }();
    for (int object = 0; object < tarni::object_count; ++object) {
        int32_t v = 0, f = 0, n = 0, q = 0;
        if (!count(v) || !count(f) || !records(v) || !records(f) || !count(n) || !records(n) ||
            !count(q) || !records(q))
            return out;
        out.insert(out.end(), filling.begin(), filling.end());
    }
    copy(size - pos);
    return out;
}

// tarni.3d inputs: a small one both as the file itself and in the compact form; a
// large one (a whole file, as the seeds from the default data) as the file only.
inline bool feed_object_file(const uint8_t* data, size_t size) {
    bool accepted = feed_object_bytes(data, size);
    if (size < 65536) {
        const std::vector<uint8_t>& full = expand_object_input(data, size);
        accepted = feed_object_bytes(full.data(), full.size()) || accepted;
    }
    return accepted;
}

// The same bytes as tarni.ofs and as tarni.gen (each insists on its own size). An
// accepted offset map is used by a remap, an accepted lookup table is folded and
// drawn as the plasma.
inline bool feed_tables(const uint8_t* data, size_t size) {
    prepare();
    write_file("tarni.ofs", data, size);
    write_file("tarni.gen", data, size);
    bool accepted = false;
    tarni::data_throw_scope throwing;
    try {
        tarni::load_offset_map();
        tarni::remap_frame();
        accepted = true;
    } catch (const tarni::data_error&) {
    }
    try {
        tarni::load_lookup_table();
        tarni::fold_lookup_table();
        for (int32_t j = 0; j < 4; ++j) tarni::render_plasma(j, tarni::back_buffer);
        accepted = true;
    } catch (const tarni::data_error&) {
    }
    return accepted;
}

// The kit's own pattern reader; every row it reports is looked up.
inline bool feed_xm_scan(const uint8_t* data, size_t size) {
    using namespace tarni::kit_detail;
    const xm_scan scan = scan_xm(data, size);
    if (scan.clean.size() != size) std::abort();  // promised: a full-length copy
    int rows = 0;
    for (size_t p = 0; p < scan.patterns.size(); ++p) {
        for (size_t r = 0; r < scan.patterns[p].size(); ++r) {
            const xm_row* row = find_row(scan, int(p), int(r));
            if (!row || row->sync < no_sync || row->sync > 255) std::abort();
            ++rows;
        }
        if (find_row(scan, int(p), int(scan.patterns[p].size())) != nullptr) std::abort();
    }
    if (find_row(scan, -1, 0) || find_row(scan, int(scan.patterns.size()), 0)) std::abort();
    return scan.header_ok && rows > 0;
}

// A module loaded from memory through the kit and, when the kit takes it, played in
// virtual time for a short while with the show's row observer and a timer.
inline int32_t timer_calls = 0;
inline void count_timer() {
    ++timer_calls;
}

inline bool feed_kit_module(const uint8_t* data, size_t size, uint64_t play_ns = 300'000'000) {
    prepare();
    static bool kit_ready = false;
    if (!kit_ready) {
        tarni::kit_init();
        kit_ready = true;
    }
    tarni::kit_module* m = tarni::kit_load_module_from_memory(data, size, "fuzz.xm");
    if (!m) {
        if (tarni::kit_error == tarni::kit_ok) std::abort();  // a failure must say so
        return false;
    }
    tarni::kit_format format;
    format.rate = 22050;
    format.stereo = false;
    format.interpolate = false;
    tarni::kit_start_offline(m, format);
    const bool started = tarni::kit_error == tarni::kit_ok;
    if (started) {
        tarni::kit_add_timer(count_timer, 17045);
        tarni::kit_set_row_observer([](const tarni::kit_row_event& e) {
            if (e.sync < -1 || e.sync > 255) std::abort();
        });
        tarni::kit_advance_to_ns(play_ns);
        tarni::kit_set_row_observer(nullptr);
        tarni::kit_remove_timer(count_timer);
    }
    tarni::kit_stop();
    tarni::kit_free_module(m);
    return started;
}

}  // namespace tarni_fuzz
