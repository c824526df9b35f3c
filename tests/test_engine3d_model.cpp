// The object file, the map planes and the load-time precalculations.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "display/display.h"
#include "engine3d/model.h"
#include "engine3d_files.h"
#include "show/state.h"
#include "support/virtual_pc.h"
#include "vpc/vpc.h"

using namespace tarni;
using namespace engine3d_test;

namespace {

class ObjectModel : public ::testing::Test {
  protected:
    void SetUp() override { tarni_test::reset_virtual_pc(); }

    // Loads one block from memory into object index and reports the bytes consumed.
    long load_block(const object_spec& s, int index = 0) {
        bytes_ = object_block(s);
        bytes_.push_back(0x5A);  // one byte after the block must stay unread
        std::FILE* f = memory_stream(bytes_);
        load_object(f, index);
        long used = std::ftell(f);
        std::fclose(f);
        return used;
    }
    std::vector<uint8_t> bytes_;
};

uint8_t plane(size_t k, int r, int c) {
    return map_plane(k)[r * 256 + c];
}

TEST_F(ObjectModel, BlockIsReadExactlyAndPlanesLandInPlace) {
    object_spec s = square_object();
    EXPECT_EQ(load_block(s), object_block_size(4, 2, 4, 2));
    EXPECT_EQ(vertex_count, 4);
    EXPECT_EQ(face_count, 2);
    const object_model& m = object_models[0];
    EXPECT_EQ(m.vertices[2].x, 40);
    EXPECT_EQ(m.vertices[2].y, 40);
    EXPECT_EQ(m.faces[1].z, 3);
    EXPECT_EQ(m.tex_coords[1].u, 255);
    EXPECT_EQ(m.tex_coords[1].v, 0);
    EXPECT_EQ(m.face_tex[1].y, 2);
    for (auto [r, c] : {std::pair{0, 0}, {17, 200}, {255, 255}}) {
        EXPECT_EQ(plane(light_map_plane, r, c), uint8_t(r ^ c));
        EXPECT_EQ(plane(surface_texture_plane, r, c), uint8_t(r + c));
    }
    // Plane 1 holds the shade table, not the heights, once loading is done.
    EXPECT_EQ(plane(shade_table_plane, 100, 100), 190);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(object_palette[i], i & 63);
    uint8_t rgb[3];
    vpc::dac_raw(5, rgb);  // the object palette goes to the DAC at once
    EXPECT_EQ(rgb[0], 15);
    EXPECT_EQ(rgb[2], 17);
}

TEST_F(ObjectModel, BumpGradientsWrapAtTheEdges) {
    // Heights chosen so every neighbour of the tested cells is distinct.
    object_spec s = square_object();
    s.height = [](int r, int c) -> uint8_t {
        if (r == 7 && c == 255) return 10;
        if (r == 7 && c == 1) return 3;
        if (r == 7 && c == 254) return 0;
        if (r == 7 && c == 0) return 255;
        if (r == 255 && c == 9) return 200;
        if (r == 1 && c == 9) return 50;
        if (r == 0 && c == 9) return 20;
        if (r == 0 && c == 30) return 255;
        if (r == 2 && c == 30) return 0;
        return 0;
    };
    load_block(s);
    struct gradient_case {
        size_t plane;
        int r, c;
        uint8_t expected;
    } cases[] = {
        {bump_dx_plane, 7, 0, 7},      // left neighbour is column 255: 10 - 3
        {bump_dx_plane, 7, 255, 1},    // right neighbour is column 0: 0 - 255 -> low byte 1
        {bump_dx_plane, 7, 1, 255},    // 255 - 0 -> -1 (255)
        {bump_dy_plane, 0, 9, 150},    // row above row 0 is row 255: 200 - 50
        {bump_dy_plane, 1, 30, 255},   // 255 - 0 across rows
        {bump_dy_plane, 255, 9, 236},  // row below 255 is row 0: 0 - 20
        {bump_dx_plane, 100, 100, 0},  // flat
    };
    for (const auto& g : cases)
        EXPECT_EQ(plane(g.plane, g.r, g.c), g.expected)
            << "plane " << g.plane << " at " << g.r << "," << g.c;
}

TEST_F(ObjectModel, ShadeTableEntries) {
    build_shade_table();
    struct {
        int j, i, expected;
    } cases[] = {{0, 0, 0},       {0, 255, 0},     {255, 0, 0},     {128, 64, 128},
                 {64, 128, 128},  {100, 100, 190}, {255, 255, 255}, {107, 108, 254},
                 {108, 108, 255}, {1, 255, 0},     {10, 100, 1}};
    for (auto c : cases)
        EXPECT_EQ(plane(shade_table_plane, c.j, c.i), c.expected) << c.j << "," << c.i;
    for (int j = 0; j < 256; j += 5)
        for (int i = 0; i < 256; i += 3)
            ASSERT_EQ(plane(shade_table_plane, j, i), plane(shade_table_plane, i, j));
}

TEST_F(ObjectModel, LightPaletteEntries) {
    build_light_palette(200, 200, 255, 0.7f);
    struct {
        int index, r, g, b;
    } cases[] = {{0, 0, 0, 0},      {4, 0, 0, 1},      {100, 27, 27, 35}, {179, 49, 49, 63},
                 {200, 53, 53, 63}, {254, 63, 63, 63}, {255, 63, 63, 63}};
    for (auto c : cases) {
        EXPECT_EQ(light_palette[3 * c.index], c.r) << c.index;
        EXPECT_EQ(light_palette[3 * c.index + 1], c.g) << c.index;
        EXPECT_EQ(light_palette[3 * c.index + 2], c.b) << c.index;
        uint8_t rgb[3];
        vpc::dac_raw(c.index, rgb);
        EXPECT_EQ(rgb[0], c.r) << "DAC " << c.index;
        EXPECT_EQ(rgb[2], c.b) << "DAC " << c.index;
    }
}

TEST_F(ObjectModel, FourthObjectsCountsServeAll) {
    std::vector<uint8_t> file;
    for (int k = 0; k < 4; ++k) {
        object_spec s = square_object();
        s.vertices.resize(4 + k, {1, 2, 3});
        s.faces.resize(2 + 2 * k, {0, 1, 2});
        auto b = object_block(s);
        file.insert(file.end(), b.begin(), b.end());
    }
    std::FILE* f = memory_stream(file);
    for (int k = 0; k < 4; ++k) load_object(f, k);
    EXPECT_EQ(std::ftell(f), long(file.size()));
    std::fclose(f);
    EXPECT_EQ(vertex_count, 7);
    EXPECT_EQ(face_count, 8);
}

TEST_F(ObjectModel, BadCountsAndIndicesStayInsideTheArrays) {
    object_spec s = square_object();
    s.vertices.resize(2005, {9, 9, 9});  // five beyond capacity: skipped
    s.faces = {{0, 1, 2}, {0, 1, 2004}, {-1, 0, 1}, {3, 2, 1}};
    s.face_tex = {{0, 1, 2}, {0, 1, 4}, {-3, 0, 1}, {3, 2, 1}};
    EXPECT_EQ(load_block(s), object_block_size(2005, 4, 4, 4));
    EXPECT_EQ(vertex_count, max_vertices);
    const object_model& m = object_models[0];
    EXPECT_EQ(m.faces[0].z, 2);
    EXPECT_EQ(m.faces[1].z, 0);  // vertex 2004 is beyond what was kept: face becomes 0,0,0
    EXPECT_EQ(m.faces[1].x, 0);
    EXPECT_EQ(m.faces[2].x, 0);
    EXPECT_EQ(m.faces[3].x, 3);
    EXPECT_EQ(m.face_tex[1].z, 0);  // texture index 4 of 4 coordinates
    EXPECT_EQ(m.face_tex[2].x, 0);
    EXPECT_EQ(m.face_tex[3].x, 3);
    EXPECT_EQ(plane(light_map_plane, 3, 4), 3 ^ 4);  // the rest of the block is still in step
}

TEST_F(ObjectModel, NegativeAndHugeCountsAndShortFiles) {
    object_spec s = square_object();
    s.v_count = -5;
    s.vertices.clear();
    s.faces.clear();
    s.face_tex.clear();
    s.tex.clear();
    s.f_count = 0x7FFFFFFF;  // runs to the end of the stream
    load_block(s);
    EXPECT_EQ(vertex_count, 0);
    EXPECT_EQ(face_count, max_faces);
    const object_model& m = object_models[0];
    for (int f = 0; f < max_faces; f += 97) {
        ASSERT_TRUE(m.faces[f].x >= 0 && m.faces[f].x < max_vertices);
        ASSERT_EQ(m.faces[f].x, 0);  // indices beyond an empty vertex list
    }
    // A stream that ends inside the light map leaves zeros for all that is missing.
    object_spec t = square_object();
    std::vector<uint8_t> cut = object_block(t);
    cut.resize(160 + 65536 - 1000);  // ends 1,000 bytes before the light map's end
    std::FILE* f = memory_stream(cut);
    std::memset(map_planes(), 0x77, map_planes_size);
    load_object(f, 1);
    std::fclose(f);
    EXPECT_EQ(plane(light_map_plane, 0, 5), 5);
    EXPECT_EQ(plane(light_map_plane, 255, 255), 0);
    EXPECT_EQ(plane(surface_texture_plane, 9, 9), 0);
    EXPECT_EQ(plane(bump_dx_plane, 9, 9), 0);
    EXPECT_EQ(object_palette[100], 0);
}

TEST_F(ObjectModel, NormalsOfFacesAndVertices) {
    object_spec s;
    // Face 0: flat in z, normal (0, 0, -256). Face 1: normal along (-3, -4, 0).
    // Face 2: zero area. Vertex 5 belongs to no face.
    s.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {4, -3, 0}, {0, 0, 1}, {50, 50, 50}};
    s.faces = {{0, 1, 2}, {3, 0, 4}, {1, 1, 2}};
    s.tex = {{0, 0}};
    s.face_tex = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    load_block(s);
    compute_normals(0);
    const object_model& m = object_models[0];
    auto eq = [](const int3& a, int3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    EXPECT_TRUE(eq(m.face_normals[0], {0, 0, -256}));
    EXPECT_TRUE(eq(m.face_normals[1], {-153, -204, 0}));  // -153.6 and -204.8 truncated
    EXPECT_TRUE(eq(m.face_normals[2], {0, 0, 0}));
    EXPECT_TRUE(eq(m.normals[2], {0, 0, -256}));  // faces 0 and the empty face 2
    EXPECT_TRUE(eq(m.normals[3], {-153, -204, 0}));
    // Vertex 0 sums (0, 0, -256) and (-153, -204, 0): length 361.33.
    EXPECT_TRUE(eq(m.normals[0], {-108, -144, -181}));
    EXPECT_TRUE(eq(m.normals[5], {0, 0, 0}));
    // A second call gives the same result (the accumulation starts from zero).
    compute_normals(0);
    EXPECT_TRUE(eq(m.normals[0], {-108, -144, -181}));
}

TEST_F(ObjectModel, NormalQuotientIsTruncatedInDoublePrecision) {
    // n = (-19696, 4507, -3912), L = 20580.31 (a float): -19696 * 256 / L is
    // -244.999996, which a single-precision quotient would round to -245.
    object_spec s;
    s.vertices = {{0, 0, 0}, {1, 112, 124}, {-36, -120, 43}};
    s.faces = {{0, 1, 2}};
    s.tex = {{0, 0}};
    s.face_tex = {{0, 0, 0}};
    load_block(s);
    compute_normals(0);
    const int3& n = object_models[0].face_normals[0];
    EXPECT_EQ(n.x, -244);
    EXPECT_EQ(n.y, 56);
    EXPECT_EQ(n.z, -48);
}

TEST_F(ObjectModel, LoadingSequenceReadsTheDataFile) {
    auto dir = std::filesystem::temp_directory_path() / ("tarni_obj3d_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<object_spec> objects(4, square_object());
    for (int k = 0; k < 4; ++k) objects[k].vertices[0].x = -40 - k;
    objects[3].palette_base = 7;
    write_object_file(dir.string(), objects);
    vpc::set_data_dir(dir.string());
    load_objects();
    vpc::set_data_dir(".");
    std::filesystem::remove_all(dir);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(object_models[k].vertices[0].x, -40 - k);
    EXPECT_EQ(object_palette[0], 7);
    EXPECT_EQ(light_palette[3 * 179], 49);           // build_light_palette(200, 200, 255, 0.7)
    EXPECT_EQ(object_models[2].normals[1].z, -256);  // compute_normals ran for every object
    uint8_t rgb[3];
    vpc::dac_raw(179, rgb);  // the light palette was written after the object palette
    EXPECT_EQ(rgb[0], 49);
}

TEST_F(ObjectModel, MissingFileIsFatalAndNamesIt) {
    vpc::set_data_dir("/nonexistent-tarni-dir");
    EXPECT_EXIT(load_objects(), ::testing::ExitedWithCode(1), "tarni\\.3d");
    vpc::set_data_dir(".");
}

}  // namespace
