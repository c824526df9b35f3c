// Rotation, projection, face sorting, culling and the two object drawing paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "data/tables.h"
#include "engine3d/model.h"
#include "engine3d/transform.h"
#include "show/state.h"
#include "support/virtual_pc.h"

using namespace tarni;

namespace {

// The tests drive the path from model to screen through shared global arrays and counts, mostly on
// object 0, and compare results with hand-worked numbers. Geometry goes in first and its normals
// are derived. rotate_object then fills the rotated copies, and a drawing call projects, culls and
// paints them, leaving screen_x and screen_y behind for a test to read. Projection and sorting are
// also tested alone by writing their input arrays directly. Since each stage reads what the one
// before left in the globals, the order of calls matters, and texture coordinates must be set
// after set_object, which clears the whole model.
class Transform : public ::testing::Test {
  protected:
    void SetUp() override {
        tarni_test::reset_virtual_pc();
        // The fixture builds the sine tables itself, after the reset, so that they are ready
        // before a test rotates anything.
        build_sine_tables();
        std::memset(&object_models[0], 0, sizeof(object_model));
    }
    // Puts the vertices and faces straight into object 0 and derives its normals.
    void set_object(const std::vector<int3>& vertices, const std::vector<int3>& faces,
                    const std::vector<int3>& face_tex = {}) {
        object_model& m = object_models[0];
        // Clearing the whole model removes normals, rotated copies and texture coordinates of an
        // earlier call. With face_tex left out, each face corner refers to tex_coords[0].
        std::memset(&m, 0, sizeof m);
        // The copies have no bounds check, so callers must stay within the capacity of the model's
        // arrays.
        std::copy(vertices.begin(), vertices.end(), m.vertices);
        std::copy(faces.begin(), faces.end(), m.faces);
        std::copy(face_tex.begin(), face_tex.end(), m.face_tex);
        vertex_count = int32_t(vertices.size());
        face_count = int32_t(faces.size());
        // This comes last because the normals are derived from the vertices, faces and counts set
        // above.
        compute_normals(0);
    }
    static int count_nonzero(const uint8_t* p) {
        // Reads frame_size bytes, so the pointer must be the start of a buffer at least that long.
        return int(std::count_if(p, p + frame_size, [](uint8_t b) { return b != 0; }));
    }
};

bool same(const int3& a, const int3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

TEST_F(Transform, VerticesTheDataCheckAcceptsNeverReachTheViewer) {
    // The start-up check accepts vertices closer than 507.75 units to the centre:
    // turned any way, their z stays below the viewer at 512.
    set_object({{507, -26, 6}, {-293, 293, -293}, {0, 0, 507}, {6, 507, -26}}, {});
    int32_t deepest = 0;
    for (int32_t a1 = 0; a1 < 16384; a1 += 61)
        for (int32_t a2 = 0; a2 < 16384; a2 += 67)
            for (int32_t a3 : {0, 1000, 2048, 4096, 5000, 8191, 12000}) {
                rotate_object(a1, a2, a3, 0);
                for (int v = 0; v < 4; ++v)
                    deepest = std::max(deepest, object_models[0].rotated[v].z);
            }
    EXPECT_LT(deepest, 512);
    // The lower bound shows that the sweep reaches the extreme: with all angles 0, vertex {0, 0,
    // 507} keeps its z of 507.
    EXPECT_GE(deepest, 507);
}

TEST_F(Transform, RotationTable) {
    // A full turn is 16384 steps, so 4096 is a quarter. a1 turns about z, a2 about y and a3 about
    // x. The eighth turns show the rounding: 100 * 0.7071 = 70.71 gives 70, while -70.71 gives
    // -71.
    struct rotation_case {
        const char* what;
        int32_t a1, a2, a3;
        int3 in, out;
    } cases[] = {
        {"all angles 0", 0, 0, 0, {3, -5, 7}, {3, -5, 7}},
        {"all angles 0, large", 0, 0, 0, {-300, 299, -511}, {-300, 299, -511}},
        {"quarter turn about z", 4096, 0, 0, {3, 5, 7}, {-5, 3, 7}},
        {"quarter turn about y", 0, 4096, 0, {3, 5, 7}, {-7, 5, 3}},
        {"quarter turn about x", 0, 0, 4096, {3, 5, 7}, {3, -7, 5}},
        {"half turn about z", 8192, 0, 0, {3, 5, 7}, {-3, -5, 7}},
        {"eighth turn, positive", 2048, 0, 0, {100, 0, 0}, {70, 70, 0}},
        {"eighth turn, shift rounds down", 2048, 0, 0, {-100, 0, 0}, {-71, -71, 0}},
    };
    for (const auto& c : cases) {
        set_object({c.in}, {});
        // This must follow set_object: with no faces, the derived normal is zero and would test
        // nothing.
        object_models[0].normals[0] = c.in;  // normals go through the same steps
        rotate_object(c.a1, c.a2, c.a3, 0);
        EXPECT_TRUE(same(object_models[0].rotated[0], c.out))
            << c.what << ": " << object_models[0].rotated[0].x << ","
            << object_models[0].rotated[0].y << "," << object_models[0].rotated[0].z;
        EXPECT_TRUE(same(object_models[0].rotated_normals[0], c.out)) << c.what;
        EXPECT_TRUE(same(object_models[0].vertices[0], c.in)) << c.what << ": model kept";
    }
}

TEST_F(Transform, ProjectionAndLightMapCoordinates) {
    // The expected values follow x * 256 / (512 - z) + 160 and y * 200 / (512 - z) + 100. For
    // {100, -50, 256} that is 100 + 160 = 260 and -39 + 100 = 61. At z = 512 the divisor counts as
    // 1. The light-map coordinates are half the normal plus 128, rounded down: -255 gives 0 and
    // 256 gives 256, which is not wrapped to a byte.
    struct projection_case {
        int3 p, n;
        int32_t sx, sy, u, v;
    } cases[] = {
        {{100, 100, 0}, {0, 0, 256}, 210, 139, 128, 128},    // z = 0: x * 0.5, y * 0.390625
        {{-100, -100, 0}, {256, -256, 0}, 110, 61, 256, 0},  // divisions truncate toward 0
        {{100, -50, 256}, {-255, 255, 0}, 260, 61, 0, 255},
        {{7, 3, 512}, {-1, 1, 0}, 7 * 256 + 160, 3 * 200 + 100, 127, 128},  // at the viewer
        {{88, 88, 600}, {0, 0, 0}, -96, -100, 128, 128},  // behind it: mirrored, as before
    };
    const int n = int(std::size(cases));
    // Rotation is bypassed here, so the count and the rotated arrays are filled by hand.
    vertex_count = n;
    for (int i = 0; i < n; ++i) {
        object_models[0].rotated[i] = cases[i].p;
        object_models[0].rotated_normals[i] = cases[i].n;
    }
    project_object(0);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(screen_x[i], cases[i].sx) << i;
        EXPECT_EQ(screen_y[i], cases[i].sy) << i;
        EXPECT_EQ(env_u[i], cases[i].u) << i;
        EXPECT_EQ(env_v[i], cases[i].v) << i;
    }
}

TEST_F(Transform, SortTable) {
    // The order among equal keys is part of the expected result, so a stable sort would fail. For
    // {5, 3, 5, 3} the pivot is 3: swapping the ends gives order 3, 1, 2, 0, and sorting the right
    // half then swaps its two equal 5s, giving 3, 1, 0, 2.
    struct sort_case {
        const char* what;
        std::vector<int32_t> keys, order;
    } cases[] = {
        {"pairs of equal keys", {5, 3, 5, 3}, {3, 1, 0, 2}},
        {"all keys equal", {7, 7, 7, 7, 7}, {3, 4, 1, 2, 0}},
        {"alternating", {2, 1, 2, 1, 2, 1}, {3, 1, 5, 2, 4, 0}},
        {"mostly equal", {4, 4, 1, 4, 4, 1, 4}, {5, 2, 4, 6, 1, 3, 0}},
        {"already sorted", {-3, 0, 8, 9}, {0, 1, 2, 3}},
        {"reversed", {9, 8, 0, -3}, {3, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        const int32_t n = int32_t(c.keys.size());
        for (int32_t i = 0; i < n; ++i) face_depth[i] = c.keys[i], face_order[i] = i;
        sort_faces(0, n - 1);
        EXPECT_EQ(std::vector<int32_t>(face_order, face_order + n), c.order) << c.what;
        EXPECT_TRUE(std::is_sorted(face_depth, face_depth + n)) << c.what;
    }
}

// The steps themselves, one key at a time, as the reference for the sort's shortcuts.
void reference_sort(std::vector<int32_t>& key, std::vector<int32_t>& order, int32_t lo,
                    int32_t hi) {
    while (lo < hi) {
        // The pivot is copied by value because the swaps below can move the middle key. In the
        // first pass it also stops both scans inside the range, so they need no bounds check.
        const int32_t pivot = key[size_t(lo + (hi - lo) / 2)];
        int32_t i = lo, j = hi;
        while (i < j) {
            while (key[size_t(i)] < pivot) ++i;
            while (key[size_t(j)] > pivot) --j;
            // Equal keys are swapped too, and an element may be swapped with itself. Both indices
            // then step on, which makes each remaining part shorter than the range and so ends the
            // recursion.
            if (i <= j) {
                std::swap(key[size_t(i)], key[size_t(j)]);
                std::swap(order[size_t(i)], order[size_t(j)]);
                ++i;
                --j;
            }
        }
        if (j > lo) reference_sort(key, order, lo, j);
        if (i >= hi) return;
        // The left part is handled by recursion and the right part by the loop. If i and j met on
        // one element, it belongs to both parts.
        lo = i;
    }
}

TEST_F(Transform, SortGivesTheStepsOrderAmongEqualKeys) {
    uint32_t s = 99;
    auto next = [&s] { return s = s * 1664525u + 1013904223u; };
    for (int32_t n : {2, 3, 4, 5, 7, 16, 33, 100, 257, 1000, max_faces}) {
        for (uint32_t range : {2u, 3u, 10u, 1000u, 100000u}) {
            const size_t count = static_cast<size_t>(n);
            std::vector<int32_t> key(count), order(count);
            for (int32_t i = 0; i < n; ++i) {
                // The shift and mask leave a non-negative 24-bit number, so the remainder is never
                // negative and keys run from -40 to range - 41. A range of 2 gives only -40 and
                // -39, hence long runs of equal keys.
                key[size_t(i)] = int32_t(next() >> 8 & 0xFFFFFF) % int32_t(range) - 40;
                order[size_t(i)] = i;
                face_depth[i] = key[size_t(i)];
                face_order[i] = i;
            }
            reference_sort(key, order, 0, n - 1);
            sort_faces(0, n - 1);
            ASSERT_EQ(std::vector<int32_t>(face_order, face_order + n), order)
                << n << " keys in a range of " << range;
        }
    }
}

TEST_F(Transform, SortOfZeroOrOneFaceChangesNothing) {
    face_depth[0] = 42;
    face_order[0] = 9;
    face_depth[1] = -5;
    face_order[1] = 8;
    // An upper bound of -1 is what n - 1 gives for an empty face list.
    sort_faces(0, -1);
    sort_faces(0, 0);
    EXPECT_EQ(face_depth[0], 42);
    EXPECT_EQ(face_order[0], 9);
    EXPECT_EQ(face_depth[1], -5);
    EXPECT_EQ(face_order[1], 8);
}

TEST_F(Transform, SortManyKeysAscendingAsPermutation) {
    const int32_t n = max_faces;
    uint32_t s = 12345;
    for (int32_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        // The top 12 bits give keys from -2048 to 2047, so both signs occur.
        face_depth[i] = int32_t(s >> 20) - 2048;
        face_order[i] = i;
    }
    std::vector<int32_t> keys(face_depth, face_depth + n);
    sort_faces(0, n - 1);
    EXPECT_TRUE(std::is_sorted(face_depth, face_depth + n));
    std::vector<int32_t> order(face_order, face_order + n);
    // Each sorted key must still be the one its face started with, which shows that depth and
    // order move together. This has to precede the sort of order below, which destroys that
    // pairing.
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(keys[order[i]], face_depth[i]);
    std::sort(order.begin(), order.end());
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(order[i], i);
}

TEST_F(Transform, CollinearFacesAreNeverDrawn) {
    EXPECT_EQ(face_winding(0, 0, 10, 10, 20, 20), 0);
    EXPECT_GT(face_winding(0, 0, 10, 0, 10, 10), 0);  // clockwise with y downward
    EXPECT_LT(face_winding(0, 0, 10, 10, 10, 0), 0);
    // The first face projects to (140, 85), (160, 100), (180, 115), a straight line. The second
    // repeats a corner. Both have winding 0, so neither edges nor pixels may appear.
    set_object({{-40, -40, 0}, {0, 0, 0}, {40, 40, 0}, {40, -40, 0}}, {{0, 1, 2}, {2, 2, 3}});
    rotate_object(0, 0, 0, 0);
    draw_env_object(0);
    EXPECT_EQ(count_nonzero(line_layer), 0);
    EXPECT_EQ(count_nonzero(back_buffer), 0);
}

TEST_F(Transform, OfOppositeWindingPairExactlyOneIsDrawn) {
    const std::vector<int3> vertices = {{-60, -30, 10}, {50, -40, -20}, {10, 60, 30}};
    int drawn_a = 0, drawn_b = 0, poses = 0;
    for (int32_t a1 = 0; a1 < 16384; a1 += 1500) {
        for (int32_t a2 = 0; a2 < 16384; a2 += 2100) {
            // The mask keeps the angle within one turn: a1 = 15000 and a2 = 0 give 45000, which
            // becomes 12232.
            const int32_t a3 = (a1 * 3 + a2) & 16383;
            bool visible[2];
            for (int k = 0; k < 2; ++k) {
                set_object(vertices, {k == 0 ? int3{0, 1, 2} : int3{0, 2, 1}});
                // Without this clear, edges from the previous winding or pose would count as
                // visible.
                std::memset(line_layer, 0, line_layer_size);
                rotate_object(a1, a2, a3, 0);
                draw_env_object(0);
                visible[k] = count_nonzero(line_layer) > 0;
            }
            // The screen positions are those left by the second drawing. They serve both windings,
            // since only the corner order differs.
            if (face_winding(screen_x[0], screen_y[0], screen_x[1], screen_y[1], screen_x[2],
                             screen_y[2]) == 0)
                continue;  // edge-on
            ++poses;
            EXPECT_NE(visible[0], visible[1]) << a1 << "," << a2 << "," << a3;
            drawn_a += visible[0];
            drawn_b += visible[1];
        }
    }
    // The loops make 11 * 8 = 88 poses. This bound keeps the test from passing because most were
    // skipped as edge-on.
    EXPECT_GT(poses, 50);
    EXPECT_GT(drawn_a, 5);
    EXPECT_GT(drawn_b, 5);
}

TEST_F(Transform, EnvObjectDrawsEdgesAndLightMappedFaces) {
    uint8_t* light = map_plane(light_map_plane);
    // With one value in the whole plane, each covered pixel must be 9 wherever its normal points
    // in the light map.
    std::memset(light, 9, plane_size);
    set_object({{-100, -100, 0}, {100, -100, 0}, {100, 100, 0}, {-100, 100, 0}},
               {{0, 1, 2}, {0, 2, 3}});
    rotate_object(0, 0, 0, 0);
    draw_env_object(0);
    // The square covers columns 110..210 and rows 61..139 of the screen.
    EXPECT_EQ(line_layer[61 * 320 + 150], 255);   // top edge
    EXPECT_EQ(line_layer[100 * 320 + 110], 255);  // left edge
    EXPECT_EQ(line_layer[99 * 320 + 160], 255);   // the diagonal of the two faces
    // The same pixel is empty in line_layer and 9 in back_buffer: edges and filled faces go to
    // separate buffers.
    EXPECT_EQ(line_layer[100 * 320 + 150], 0);
    EXPECT_EQ(back_buffer[100 * 320 + 150], 9);
    EXPECT_EQ(back_buffer[100 * 320 + 100], 0);
    EXPECT_EQ(back_buffer[50 * 320 + 150], 0);
}

TEST_F(Transform, BumpObjectUsesTextureCoordinatesAndPaintersOrder) {
    // Every pixel shows its texel: shade row t is t, gradients and light are 0.
    uint8_t* shade = map_plane(shade_table_plane);
    for (int t = 0; t < 256; ++t) std::memset(shade + t * 256, t, 256);
    uint8_t* texture = map_plane(surface_texture_plane);
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c) texture[r * 256 + c] = uint8_t(r == c ? r : 1);
    // Two overlapping squares; the second in the list is farther (smaller z).
    std::vector<int3> v = {{-100, -100, 50}, {100, -100, 50}, {100, 100, 50},  {-100, 100, 50},
                           {-60, -60, -50},  {140, -60, -50}, {140, 140, -50}, {-60, 140, -50}};
    // The nearer square is listed first, so drawing in list order would leave 90 on top in the
    // overlap.
    set_object(v, {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}},
               {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}});
    object_models[0].tex_coords[0] = {40, 40};
    object_models[0].tex_coords[1] = {90, 90};
    rotate_object(0, 0, 0, 0);
    draw_bump_object(0);
    // Where both cover the screen, the nearer square (texel 40) is on top.
    EXPECT_EQ(back_buffer[100 * 320 + 160], 40);
    // Only the farther square reaches this far right and down.
    const int far_x = 140 * 256 / 562 + 160, far_y = 140 * 200 / 562 + 100;
    EXPECT_EQ(back_buffer[(far_y - 2) * 320 + far_x - 4], 90);
}

TEST_F(Transform, BumpObjectTextureFollowsTheFace) {
    uint8_t* shade = map_plane(shade_table_plane);
    for (int t = 0; t < 256; ++t) std::memset(shade + t * 256, t, 256);
    uint8_t* texture = map_plane(surface_texture_plane);
    for (int r = 0; r < 256; ++r) std::memset(texture + r * 256, r, 256);  // texel = row = v
    set_object({{-200, -200, 0}, {200, -200, 0}, {200, 200, 0}, {-200, 200, 0}},
               {{0, 1, 2}, {0, 2, 3}}, {{0, 1, 2}, {0, 2, 3}});
    object_models[0].tex_coords[0] = {0, 0};
    object_models[0].tex_coords[1] = {255, 0};
    object_models[0].tex_coords[2] = {255, 255};
    object_models[0].tex_coords[3] = {0, 255};
    rotate_object(0, 0, 0, 0);
    draw_bump_object(0);
    // Down a column, the texel grows with v from about 0 to about 255.
    int last = -1;
    // The square spans rows 22 to 178, so ten rows add about 16 to v. Column 170 crosses the
    // shared diagonal near row 108, so the steady growth also shows that the two faces join
    // without a jump.
    for (int y = 30; y < 170; y += 10) {
        int p = back_buffer[y * 320 + 170];
        EXPECT_GT(p, last) << y;
        last = p;
    }
    EXPECT_LT(back_buffer[30 * 320 + 170], 20);
    EXPECT_GT(back_buffer[172 * 320 + 170], 235);
}

}  // namespace
