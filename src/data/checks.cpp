/*
 * Holds the data files to what the drawing code needs of them: picture sizes and positions,
 * point-list lengths, and the counts, indices and distances inside tarni.3d. The rule functions
 * return the problem as text, with "" meaning that none was found, and read no file themselves.
 * The tarni.3d walk reads the blocks in file order and turns the first data_error into such a
 * text. check_data_set ties both to the loaders of the other files: it prints what it finds,
 * counts the failures and returns 0 or 1 as the exit status.
 */
#include "data/checks.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/pictures.h"
#include "data/reader.h"
#include "data/tables.h"
#include "engine3d/model.h"
#include "scenes/path.h"
#include "vpc/vpc.h"

namespace tarni {

namespace {

// ---- The rules of tarni.dat ---------------------------------------------------------
// What the parts need of each picture. Sizes are inclusive ranges; a picture drawn
// at its position with the sprite jitter (-5..4 on both axes, unclipped) must lie
// inside the 320x200 frame at every jitter.
struct picture_rule {
    // Completes the sentence "WxH does not suit its use as ...", and is also what the picture_use
    // functions hand out.
    const char* use;
    int32_t min_width, max_width;
    int32_t min_height, max_height;
    // Turns on the position test in picture_problem; where it is false, x and y are ignored.
    bool jittered_in_frame;
};

// As a maximum it also changes the wording: picture_problem then says "at least N" instead of
// giving a range.
constexpr int32_t any = 65535;  // the largest 16-bit size field
constexpr int32_t jitter_min = -5;
constexpr int32_t jitter_max = 4;

// The jitter test is stricter than these maxima. At x = 5, the smallest that allows a shift of -5,
// the width can be at most 311, since 5 + 4 + 311 = 320; in the same way the height can be at most
// 191.
constexpr picture_rule melting_sprite = {
    "melting sprite (blurred, at least 3x3)", 3, 320, 3, 200, true};
constexpr picture_rule first_logo = {
    "first logo (rows of 320, height 2 to 200)", 320, 320, 2, 200, false};
// The minimum of 0 lets an empty credit pass.
constexpr picture_rule credit = {"credit (centred on a 640-column screen)", 0, 640, 0, any, false};
constexpr picture_rule plasma_sprite = {"plasma-section sprite", 1, 320, 1, 200, true};

// Sprite pictures 0-30, in index order.
constexpr picture_rule sprite_rules[sprite_picture_count] = {
    melting_sprite,
    melting_sprite,
    melting_sprite,
    melting_sprite,
    melting_sprite,
    melting_sprite,
    melting_sprite,
    first_logo,
    credit,
    credit,
    credit,
    credit,
    credit,
    credit,
    credit,
    credit,
    credit,
    credit,
    credit,
    credit,
    credit,
    credit,
    credit,
    credit,
    credit,
    credit,
    credit,
    credit,
    plasma_sprite,
    plasma_sprite,
    {"closing picture (centred on a 640-column screen)", 0, 640, 0, any, false},
};

// Large pictures 0-7, in index order.
constexpr picture_rule large_rules[large_picture_count] = {
    {"explosion picture (a 320x200 frame)", 320, 320, 200, 200, false},
    {"exploding picture (a 320x200 frame)", 320, 320, 200, 200, false},
    {"second logo (rows of 320, at least 33 rows)", 320, 320, 33, any, false},
    {"closing still (640x480)", 640, 640, 480, 480, false},
    {"metaball texture (256x256)", 256, 256, 256, 256, false},
    {"first still (640x480)", 640, 640, 480, 480, false},
    {"tunnel and ellipsoid texture (256x256)", 256, 256, 256, 256, false},
    {"second still (640x480)", 640, 640, 480, 480, false},
};

// The point lists in file order, and whether a part follows each with path_eval
// (a followed list needs one whole spline segment: 4 keys). All hold at most 100.
struct point_list_rule {
    const char* label;
    bool followed;
};
constexpr point_list_rule point_list_rules[] = {
    {"j25.pth", true}, {"fro.pth", false}, {"k0.dat", true},  {"k1.dat", true},
    {"kt.dat", true},  {"d1.dat", true},   {"d2.dat", true},  {"d3.dat", true},
    {"d4.dat", true},  {"d5.dat", true},   {"p0.dat", false}, {"p1.dat", false},
};

// Tests width, then height, then position, and returns only the first problem, or "" when the
// picture fits its rule.
std::string picture_problem(const picture_rule& rule, int32_t w, int32_t h, int32_t x, int32_t y) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // Words the limits in one of three ways: 320..320 gives "must be 320", 33..any gives "must be
    // at least 33", and 2..200 gives "must be 2 to 200".
    auto range = [](const char* what, int32_t lo, int32_t hi) {
        if (lo == hi) return std::string(what) + " must be " + std::to_string(lo);
        if (hi == any) return std::string(what) + " must be at least " + std::to_string(lo);
        return std::string(what) + " must be " + std::to_string(lo) + " to " + std::to_string(hi);
    };
    if (w < rule.min_width || w > rule.max_width) {
        return size + " does not suit its use as " + rule.use + ": the " +
               range("width", rule.min_width, rule.max_width);
    }
    if (h < rule.min_height || h > rule.max_height) {
        return size + " does not suit its use as " + rule.use + ": the " +
               range("height", rule.min_height, rule.max_height);
    }
    if (rule.jittered_in_frame) {
        // 64-bit sums, so a position near the 32-bit limits cannot overflow. The right and bottom
        // edges are exclusive: 100x50 at (3, 20) has left = -2 and right = 107, is reported as
        // columns -2..106, and fails because -2 is outside the frame.
        const int64_t left = int64_t(x) + jitter_min, top = int64_t(y) + jitter_min;
        const int64_t right = int64_t(x) + jitter_max + w, bottom = int64_t(y) + jitter_max + h;
        if (left < 0 || top < 0 || right > frame_width || bottom > frame_height) {
            return size + " at (" + std::to_string(x) + ", " + std::to_string(y) +
                   ") with its shake of -5..4 pixels spans columns " + std::to_string(left) + ".." +
                   std::to_string(right - 1) + " and rows " + std::to_string(top) + ".." +
                   std::to_string(bottom - 1) + ", outside the 320x200 frame";
        }
    }
    return "";
}

// ---- The rules of tarni.3d --------------------------------------------------------------
constexpr int object_blocks = 4;
constexpr int32_t light_map_bytes = 65536, gap1_bytes = 778, bump_map_bytes = 65536;
constexpr int32_t gap2_bytes = 10, palette_bytes = 768, texture_bytes = 65536;
// Rotated by three plane rotations with sines truncated toward zero, a vertex keeps
// its length up to the floor of each step: every step adds less than sqrt(2), so a
// rotated vertex is shorter than R + 4.25 for model radius R. The projection needs
// every rotated z below 512, so every vertex closer than 507.75 units to the centre
// can be drawn: 16 * (x^2 + y^2 + z^2) < 2031^2.
constexpr int64_t max_coordinate = 507;
// (4 * 507.75)^2, so the test stays in whole numbers. The per-axis limit alone is not enough:
// (507, 27, 0) has squares adding up to 257778, and 16 times that is 4124448, which passes; (507,
// 28, 0) gives 4125328, which is refused.
constexpr int64_t radius_bound_16sq = 2031 * 2031;
// One 12-byte record of tarni.3d: a vertex position, the three vertex indices of a face, or the
// three texture-coordinate indices of a face-texture record.
struct triple {
    int32_t a, b, c;
};

// n must already be checked, as read_count does, because it sizes both buffers; a negative n would
// become a huge size. Zero gives an empty list.
std::vector<triple> read_triples(data_reader& r, int32_t n, const std::string& record,
                                 const char* what) {
    std::vector<uint8_t> raw(size_t(n) * 12);
    read_bytes(r, raw.data(), raw.size(), record, what);
    std::vector<triple> out(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        int32_t v[3];
        for (int k = 0; k < 3; ++k) {
            const uint8_t* b = &raw[size_t(i) * 12 + size_t(k) * 4];
            // Built byte by byte, lowest first, so the result does not depend on the machine's
            // byte order. The casts keep the shift by 24 unsigned; the bytes FB FF FF FF give -5.
            v[k] = int32_t(b[0] | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) |
                           (uint32_t(b[3]) << 24));
        }
        out[size_t(i)] = {v[0], v[1], v[2]};
    }
    return out;
}

// Reads a count and refuses it outside lo..hi, both inclusive, before anything is allocated or
// skipped by it. The callers rely on data_fail not returning for a bad count.
int32_t read_count(data_reader& r, const std::string& record, const char* what, int32_t lo,
                   int32_t hi, const char* why) {
    const int32_t n = read_i32(r, record, what);
    if (n < lo || n > hi) {
        data_fail(r, record,
                  std::string(what) + " " + std::to_string(n) + " is outside " +
                      std::to_string(lo) + ".." + std::to_string(hi) + " (" + why + ")");
    }
    return n;
}

// Reads and checks one object block; returns its one-line summary.
std::string check_object_block(data_reader& r, int index) {
    const std::string record = "object " + std::to_string(index);
    // Both counts stand before both arrays in the file, so they are read together here.
    const int32_t v = read_count(r, record, "vertex count", 0, max_vertices, "the model capacity");
    const int32_t f = read_count(r, record, "face count", 0, max_faces, "the model capacity");
    const std::vector<triple> vertices = read_triples(r, v, record, "vertices");
    for (int32_t i = 0; i < v; ++i) {
        const triple& p = vertices[size_t(i)];
        // A coordinate beyond 507 is out on its own; within that the squares fit easily
        // (three squares of 32-bit values could overflow even 64 bits).
        const auto far = [](int32_t c) { return c > max_coordinate || c < -max_coordinate; };
        // The order matters: far() cuts off large values first, so the squares are only taken of
        // coordinates within 507.
        const bool out = far(p.a) || far(p.b) || far(p.c) ||
                         16 * (int64_t(p.a) * p.a + int64_t(p.b) * p.b + int64_t(p.c) * p.c) >=
                             radius_bound_16sq;
        if (out) {
            data_fail(r, record,
                      "vertex " + std::to_string(i) + " (" + std::to_string(p.a) + ", " +
                          std::to_string(p.b) + ", " + std::to_string(p.c) +
                          ") lies 507.75 or more units from the centre; turned, it could reach "
                          "the viewer at z = 512");
        }
    }
    const std::vector<triple> faces = read_triples(r, f, record, "faces");
    for (int32_t i = 0; i < f; ++i) {
        const triple& t = faces[size_t(i)];
        const int32_t idx[3] = {t.a, t.b, t.c};
        for (int32_t k : idx) {
            // Indices count from 0, so k == v is already out. An object without vertices can
            // therefore have no faces.
            if (k < 0 || k >= v) {
                data_fail(r, record,
                          "face " + std::to_string(i) + " uses vertex " + std::to_string(k) +
                              "; the object has " + std::to_string(v) + " vertices");
            }
        }
    }
    const int32_t n =
        read_count(r, record, "texture-coordinate count", 0, max_tex_coords, "the model capacity");
    // Only the number of texture coordinates matters to the checks below; their values are passed
    // over unchecked.
    skip_bytes(r, uint64_t(n) * 12, record, "texture coordinates");
    // The lower limit is the face count, so that every face has a record. Records beyond the face
    // count are allowed, but their indices are checked too.
    const int32_t q = read_count(r, record, "face-texture count", f, max_faces,
                                 "one record per face, at most the model capacity");
    const std::vector<triple> face_tex = read_triples(r, q, record, "face-texture records");
    for (int32_t i = 0; i < q; ++i) {
        const triple& t = face_tex[size_t(i)];
        for (int32_t k : {t.a, t.b, t.c}) {
            if (k < 0 || k >= n) {
                data_fail(r, record,
                          "face-texture record " + std::to_string(i) + " uses texture coordinate " +
                              std::to_string(k) + "; the object has " + std::to_string(n));
            }
        }
    }
    // From here on the block has a fixed layout, 198164 bytes whatever the counts were. The
    // contents are not checked, but the skips must keep this order and these sizes, or the next
    // object's counts would be read from the wrong place.
    skip_bytes(r, light_map_bytes, record, "light map");
    skip_bytes(r, gap1_bytes, record, "bytes after the light map");
    skip_bytes(r, bump_map_bytes, record, "bump height map");
    skip_bytes(r, gap2_bytes, record, "bytes after the bump map");
    skip_bytes(r, palette_bytes, record, "palette");
    skip_bytes(r, texture_bytes, record, "surface texture");
    return std::to_string(v) + " vertices, " + std::to_string(f) + " faces, " + std::to_string(n) +
           " texture coordinates, " + std::to_string(q) + " face-texture records";
}

}  // namespace

std::string sprite_picture_problem(int32_t index, int32_t width, int32_t height, int32_t x,
                                   int32_t y) {
    // The index is tested before it reaches the table, so callers may pass any number.
    if (index < 0 || index >= sprite_picture_count) return "no such sprite picture";
    return picture_problem(sprite_rules[index], width, height, x, y);
}

std::string large_picture_problem(int32_t index, int32_t width, int32_t height) {
    if (index < 0 || index >= large_picture_count) return "no such large picture";
    // No large rule asks for the position test, so the position 0, 0 is a mere filler.
    return picture_problem(large_rules[index], width, height, 0, 0);
}

const char* sprite_picture_use(int32_t index) {
    return index >= 0 && index < sprite_picture_count ? sprite_rules[index].use : "";
}

const char* large_picture_use(int32_t index) {
    return index >= 0 && index < large_picture_count ? large_rules[index].use : "";
}

bool point_list_followed(const char* label) {
    for (const point_list_rule& rule : point_list_rules) {
        if (std::strcmp(rule.label, label) == 0) return rule.followed;
    }
    return true;  // a list the table does not know is held to the stricter rule
}

std::string point_list_problem(const char* label, int32_t count) {
    return point_list_problem(count, point_list_followed(label));
}

// The capacity applies to every list, the minimum only to one that is followed: 3 keys are refused
// for a followed list but pass for another, as do 0 keys.
std::string point_list_problem(int32_t count, bool evaluated) {
    if (count < 0) return "key count " + std::to_string(count) + " is negative";
    if (count > path_key_capacity) {
        return std::to_string(count) + " keys; a point list holds at most " +
               std::to_string(path_key_capacity);
    }
    if (evaluated && count < path_min_keys) {
        return std::to_string(count) + " keys; a path that is followed needs at least " +
               std::to_string(path_min_keys) + " (one spline segment)";
    }
    return "";
}

namespace {

// The four object blocks of an opened tarni.3d, checked to the end of the file.
std::string object_blocks_problem(data_reader& r, std::string* report) {
    try {
        for (int i = 0; i < object_blocks; ++i) {
            const std::string summary = check_object_block(r, i);
            // Added block by block, so when a later object fails the report still holds the lines
            // of those that passed.
            if (report)
                *report += "tarni.3d: object " + std::to_string(i) + ": " + summary + ": OK\n";
        }
        // Inside the try, so that an error found on closing is returned as text like the others.
        reader_close(r, true, "object 3");
    } catch (const data_error& e) {
        reader_abandon(r);
        return e.what();
    }
    return "";
}

}  // namespace

std::string object_file_problem(std::string* report) {
    // Must live as long as the reading does: it makes a data failure arrive as a data_error, which
    // the catch blocks turn into the returned text.
    data_throw_scope throwing;
    data_reader r;
    try {
        reader_open(r, "tarni.3d");
    } catch (const data_error& e) {
        return e.what();
    }
    return object_blocks_problem(r, report);
}

// Applies the same block rules to bytes in memory; the file name given to the reader only labels
// them as tarni.3d.
std::string object_bytes_problem(const uint8_t* data, size_t size) {
    data_throw_scope throwing;
    data_reader r;
    reader_open_memory(r, "tarni.3d", data, size);
    return object_blocks_problem(r, nullptr);
}

void check_object_file() {
    const std::string problem = object_file_problem();
    if (problem.empty()) return;
    // The scope inside object_file_problem has ended by now, so this asks whether the caller wants
    // exceptions; if not, the problem ends the program.
    if (data_throw_active()) throw data_error(problem);
    vpc::fatal("%s", problem.c_str());
}

namespace {
// Stays -1 until a check gets through all the steps for tarni.dat. Kept here because
// check_data_set frees the pictures before it calls more, which may still want the number.
int64_t g_checked_credit_rows = -1;
}  // namespace

int64_t checked_credit_scroll_rows() {
    return g_checked_credit_rows;
}

// Returns 0 when nothing failed, otherwise 1. more may be null; if given, it runs last and returns
// its own number of failures, which is added to the total.
int check_data_set(int (*more)()) {
    set_check_session(true);
    reset_session_problems();
    int failures = 0;
    // Keeps one bad file from hiding problems in the next: the error is printed and counted, and
    // the shared reader is abandoned before another step uses it. Within a step the first error
    // ends the rest.
    auto attempt = [&failures](const char* file, auto&& step) {
        try {
            step();
        } catch (const data_error& e) {
            std::printf("%s\n", e.what());
            ++failures;
            reader_abandon(data_file);
        }
        (void)file;
    };
    g_checked_credit_rows = -1;
    attempt("tarni.dat", [] {
        load_graphics();
        load_point_lists();
        layout_credit_pictures();
        g_checked_credit_rows = credit_scroll_rows();
    });
    attempt("tarni.ofs", [] { load_offset_map(); });
    attempt("tarni.gen", [] { load_lookup_table(); });
    std::string lines;
    // Stops at the first bad object, so tarni.3d adds at most one failure; the lines of the
    // objects that passed are printed before it.
    const std::string problem = object_file_problem(&lines);
    std::printf("%s", lines.c_str());
    if (!problem.empty()) {
        std::printf("%s\n", problem.c_str());
        ++failures;
    }
    // Adds the problems the loaders noted during the session without throwing; those thrown were
    // counted by attempt.
    failures += session_problem_count();
    set_check_session(false);
    free_pictures();
    if (more) failures += more();
    if (failures == 0) {
        std::printf("all data files OK\n");
        return 0;
    }
    std::printf("%d problem%s found\n", failures, failures == 1 ? "" : "s");
    return 1;
}

}  // namespace tarni
