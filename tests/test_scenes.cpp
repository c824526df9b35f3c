// The ray grid, its fillers and camera basis, the light flares and the
// ray-surface intersections of the ellipsoid and tunnel scenes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/pictures.h"
#include "data/tables.h"
#include "engine3d/wrap.h"
#include "scenes/ellipsoid.h"
#include "scenes/flares.h"
#include "scenes/grid.h"
#include "scenes/path.h"
#include "scenes/tunnel.h"
#include "show/clock.h"
#include "show/state.h"
#include "support/virtual_pc.h"

namespace {

using namespace tarni;

// 1.0 in 16.16 fixed point, the scale of the vectors in these tests.
constexpr int32_t one = 65536;

// Corners are stored row by row. Blocks of 8 by 8 pixels on a 320 by 200 frame need 41 corners
// across and 26 down, so the last one is (25, 40).
grid_point& at(std::vector<grid_point>& g, int r, int c) {
    return g[r * grid_columns + c];
}

// A grid whose corners all hold the same (u, v, w).
std::vector<grid_point> uniform_grid(int32_t u, int32_t v, int32_t w) {
    return std::vector<grid_point>(grid_points, grid_point{u, v, w});
}

// The product of two 16.16 values has 32 fraction bits, and the shift brings it back to 16. Even
// 1.0 * 1.0 is 2^32 before the shift, hence the 64-bit arithmetic.
int64_t dot64(const vec3& a, const vec3& b) {
    return (int64_t(a.x) * b.x + int64_t(a.y) * b.y + int64_t(a.z) * b.z) >> 16;
}

// ---- grid texture filler ------------------------------------------------------------

TEST(SceneGrid, TextureFollowsUAndVAcrossTheFrame) {
    // u = 2,048 per grid column and v = 2,048 per grid row: texel (x & 255, y & 255).
    std::vector<grid_point> grid(grid_points);
    // The texel is the coordinate shifted right by 8, so 2,048 per block is one texel per pixel.
    // Pixel x = 300 has u = 76,800, which is texel 300 and wraps to 44.
    for (int r = 0; r < grid_rows; ++r)
        for (int c = 0; c < grid_columns; ++c) at(grid, r, c) = grid_point{2048 * c, 2048 * r, 0};
    std::vector<uint8_t> texture(65536), frame(frame_size);
    // Rows weigh 7 and columns 1, so a filler that swapped u and v would fail.
    for (int i = 0; i < 65536; ++i) texture[i] = uint8_t((i >> 8) * 7 + (i & 255));
    map_grid_texture(grid.data(), frame.data(), texture.data());
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x)
            ASSERT_EQ(frame[y * 320 + x], texture[(y & 255) * 256 + (x & 255)]) << x << "," << y;
}

// u is a 16-bit angle, so the difference between two corners has to be taken as a signed 16-bit
// value. From 0xFF00 to 0x0100 it is +0x200, or 64 per pixel: four pixels stay in texel 255 and
// the next four are in texel 0. Without the wrap the block would run backwards through almost the
// whole texture.
TEST(SceneGrid, UInterpolatesTheShortWayRound) {
    struct Case {
        int32_t left, right;
        uint8_t columns[8];
    };
    const Case cases[] = {
        {0xFF00, 0x0100, {255, 255, 255, 255, 0, 0, 0, 0}},
        {0x0100, 0xFF00, {1, 0, 0, 0, 0, 255, 255, 255}},
        {0x0000, 0x0800, {0, 1, 2, 3, 4, 5, 6, 7}},
        {0x3FF00, 0x70100, {255, 255, 255, 255, 0, 0, 0, 0}},  // bits above 16 are ignored
        {0x7F00, 0x8100, {127, 127, 127, 127, 128, 128, 128, 128}},
    };
    std::vector<uint8_t> texture(65536), frame(frame_size);
    for (int i = 0; i < 65536; ++i) texture[i] = uint8_t(i & 255);
    for (const Case& k : cases) {
        std::vector<grid_point> grid = uniform_grid(0, 0, 0);
        for (int r = 0; r < grid_rows; ++r) {
            // The edge is the same in all rows and v stays 0, so the eight rows of the first block
            // must be equal.
            at(grid, r, 0).u = k.left;
            at(grid, r, 1).u = k.right;
        }
        map_grid_texture(grid.data(), frame.data(), texture.data());
        for (int row = 0; row < 8; ++row)
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(frame[row * 320 + i], k.columns[i])
                    << std::hex << k.left << " " << k.right;
    }
}

TEST(SceneGrid, LastPixelBelongsToTheLastBlock) {
    std::vector<grid_point> grid = uniform_grid(0, 0, 0);
    // Corner (24, 39) stays 0, so u and v both climb by 0x100 per pixel over the last block and
    // its pixel (7, 7) reads texel (7, 7), the one marked below.
    at(grid, 24, 40) = grid_point{0x800, 0, 0};
    at(grid, 25, 39) = grid_point{0, 0x800, 0};
    at(grid, 25, 40) = grid_point{0x800, 0x800, 0};
    // 0xEE does not occur in the texture, so a pixel that still holds it was not written.
    std::vector<uint8_t> texture(65536, 0), frame(frame_size, 0xEE);
    texture[7 * 256 + 7] = 99;
    map_grid_texture(grid.data(), frame.data(), texture.data());
    EXPECT_EQ(frame[199 * 320 + 319], 99);
    EXPECT_EQ(frame[192 * 320 + 312], 0);
    for (uint8_t p : frame) ASSERT_NE(p, 0xEE);  // every pixel is written
}

// ---- shade filler ---------------------------------------------------------------------

TEST(SceneGrid, ShadeSubtractsAndClamps) {
    // The shade is the low 16 bits of w shifted right by 5; it is subtracted from the texel and
    // the result is held in 0..127. With w = 4096 the shade is 128, so texel 200 becomes 72 and
    // texel 100 becomes 0. w = 65536 has zero low bits and darkens nothing, yet texel 255 is still
    // cut to 127.
    struct Case {
        int32_t w;
        uint8_t texel, expected;
    };
    const Case cases[] = {
        {65536, 50, 50},  {65536, 127, 127}, {65536, 128, 127}, {65536, 255, 127}, {4096, 100, 0},
        {4096, 127, 0},   {4096, 128, 0},    {4096, 200, 72},   {4096, 255, 127},  {320, 100, 90},
        {0xFFFF, 255, 0}, {0x1FFFF, 255, 0}, {-1, 255, 0},      {31, 5, 5},        {32, 5, 4},
    };
    for (const Case& k : cases) {
        std::vector<grid_point> grid = uniform_grid(0, 0, k.w);
        // shade_grid works in place: the frame holds the texels before the call and the shaded
        // pixels after it.
        std::vector<uint8_t> frame(frame_size, k.texel);
        shade_grid(grid.data(), frame.data());
        EXPECT_EQ(frame[0], k.expected) << "w " << k.w << " texel " << int(k.texel);
        EXPECT_EQ(frame[frame_size - 1], k.expected) << "w " << k.w << " texel " << int(k.texel);
    }
}

TEST(SceneGrid, ShadeInterpolatesAlongTheRow) {
    std::vector<grid_point> grid = uniform_grid(0, 0, 0);
    // The corner below stays 0, so this slope holds for row 0 of the block and flattens further
    // down. The test therefore reads the first row alone: 100, 92, 84 and so on to 44.
    at(grid, 0, 1).w = 2048;  // dw = 256: shade 8 more per pixel
    std::vector<uint8_t> frame(frame_size, 100);
    shade_grid(grid.data(), frame.data());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(frame[i], 100 - 8 * i);
}

// ---- grid rays and camera basis ---------------------------------------------------------

TEST(SceneGrid, RayFactors) {
    // With the three unit axes as the camera, x of a ray is its factor along the right vector, y
    // its factor along the up vector, and z the view direction itself.
    const vec3 d{0, 0, one}, u{0, one, 0}, r{one, 0, 0};
    std::vector<vec3> rays(grid_points);
    setup_grid_rays(d, u, r, rays.data());
    struct Case {
        int row, col;
        int32_t horizontal, vertical;
    };
    const Case cases[] = {{0, 0, -52436, 34492}, {12, 19, -148, 1468}, {25, 40, 57644, -34308}};
    for (const Case& k : cases) {
        const vec3& ray = rays[k.row * grid_columns + k.col];
        EXPECT_EQ(ray.x, k.horizontal);
        EXPECT_EQ(ray.y, k.vertical);
        EXPECT_EQ(ray.z, one);
    }
    for (int row = 0; row < grid_rows; ++row)
        for (int col = 0; col < grid_columns; ++col) {
            const vec3& ray = rays[row * grid_columns + col];
            // The column factor starts at col + 1, so the fan is not symmetric: it runs from
            // -52436 to 57644. The row factor runs from 34492 down to -34308.
            ASSERT_EQ(ray.x, -55188 + 2752 * (col + 1));
            ASSERT_EQ(ray.y, 34492 - 2752 * row);
        }
}

// The tunnel's view ends up pointing exactly this way (see TurnUpward), so this basis is compared
// without a tolerance.
TEST(SceneCamera, StraightUpIsExact) {
    vec3 u, r;
    make_camera_basis(vec3{0, one, 0}, u, r);
    EXPECT_EQ(u.x, 0);
    EXPECT_EQ(u.y, 0);
    EXPECT_EQ(u.z, one);
    EXPECT_EQ(r.x, one);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.z, 0);
}

TEST(SceneCamera, OrdinaryDirectionMatchesThePlainFormula) {
    vec3 d{one, 2 * one, 3 * one};
    vec_normalize(d);
    // The steps in their order: raw up vector, normalise, right = view x up, normalise again.
    vec3 u = camera_up_raw(d), r;
    vec_normalize(u);
    vec_cross(d, u, r);
    vec_normalize(r);
    vec3 u2, r2;
    make_camera_basis(d, u2, r2);
    // Equal bit for bit: whatever make_camera_basis does for the awkward directions must not
    // disturb an ordinary one.
    EXPECT_EQ(std::memcmp(&u, &u2, sizeof u), 0);
    EXPECT_EQ(std::memcmp(&r, &r2, sizeof r), 0);
}

TEST(SceneCamera, BasisIsOrthonormalAlsoWhereTheFormulaVanishes) {
    vec3 near_degenerate;
    // Rounds to a direction close to (57653, 18721, 24800), where the up vector is very short but
    // not zero and its rounding errors weigh most.
    vec_from_floats(near_degenerate, 0.880f, 0.286f, 0.379f);
    vec_normalize(near_degenerate);
    const vec3 directions[] = {
        {one, 0, 0},
        {0, 0, one},
        {0, 0, -one},
        {0, -one, 0},
        {37837, 37837, 37837},
        {57653, 18721, 24800},     // the up formula gives exactly (0, 0, 0) here
        {-57653, -18721, -24800},  // and near here
        near_degenerate,
    };
    for (const vec3& d : directions) {
        vec3 u, r;
        make_camera_basis(d, u, r);
        SCOPED_TRACE(testing::Message() << d.x << "," << d.y << "," << d.z);
        // The tolerance of 256 is 1/256 of 1.0.
        EXPECT_NEAR(dot64(u, u), one, 256);
        EXPECT_NEAR(dot64(r, r), one, 256);
        EXPECT_NEAR(dot64(u, d), 0, 256);
        EXPECT_NEAR(dot64(r, d), 0, 256);
        EXPECT_NEAR(dot64(r, u), 0, 256);
    }
    // Confirms the premise of the list above: the plain formula does give zero here, so the
    // replacement basis was really exercised.
    const vec3 raw = camera_up_raw(vec3{57653, 18721, 24800});
    EXPECT_EQ(raw.x | raw.y | raw.z, 0);
}

TEST(SceneCamera, ZeroViewStillGivesABasis) {
    vec3 u, r;
    // There is no direction to be perpendicular to, but the result must still be two exact unit
    // vectors at right angles.
    make_camera_basis(vec3{0, 0, 0}, u, r);
    EXPECT_EQ(dot64(u, u), one);
    EXPECT_EQ(dot64(r, r), one);
    EXPECT_EQ(dot64(u, r), 0);
}

// vec_normalize works while the squared length in 16.16 is between 1 and 67108863, which is a
// length under 32.0. A vector of length 100.0 lies above that, and (3, 0, -4) below it because 25
// >> 16 is 0. Such input has to be scaled first; (3, 0, -4) then gives 0.6 and -0.8, or 39321 and
// -52428.
TEST(SceneCamera, NormalizeOutsideTheExactRange) {
    struct Case {
        vec3 in;
        vec3 expected;  // within 64
    };
    const Case cases[] = {
        {{100 * one, 0, 0}, {one, 0, 0}},
        {{3 << 24, 4 << 24, 0}, {39321, 52428, 0}},
        {{0, -5, 0}, {0, -one, 0}},
        {{3, 0, -4}, {39321, 0, -52428}},
        {{INT32_MIN, INT32_MIN, INT32_MIN}, {-37837, -37837, -37837}},
        {{2 * one, 0, 0}, {one, 0, 0}},  // inside the range: plain vec_normalize
    };
    for (const Case& k : cases) {
        vec3 v = k.in;
        ASSERT_TRUE(normalize_safe(v));
        EXPECT_NEAR(v.x, k.expected.x, 64);
        EXPECT_NEAR(v.y, k.expected.y, 64);
        EXPECT_NEAR(v.z, k.expected.z, 64);
    }
    vec3 zero{0, 0, 0};
    // The zero vector has no direction: the call reports that and leaves the vector as it was.
    EXPECT_FALSE(normalize_safe(zero));
    EXPECT_EQ(zero.x | zero.y | zero.z, 0);
}

// ---- glow sprites and blits ------------------------------------------------------------

class SceneFlares : public testing::Test {
  protected:
    void SetUp() override {
        tarni_test::reset_virtual_pc();
        // The glows come first because setup_all_flares points the flares at the pixels of glow 0.
        make_all_flare_blobs();
        setup_all_flares();
        clear_flare_trail();
        trail_pos = 0;
        // An eye at the origin looking along +z, with x to the right and y up, makes world and
        // camera coordinates the same, so tests can give positions directly.
        camera_eye = vec3{0, 0, 0};
        camera_dir = vec3{0, 0, one};
        camera_up = vec3{0, one, 0};
        camera_right = vec3{one, 0, 0};
    }
    void TearDown() override { free_flare_blobs(); }
    // Puts every flare behind the camera so that only the trail matters.
    void hide_flares() {
        // A flare behind the eye is not drawn, but it still adds its point to the trail ring.
        for (flare& f : flares) f.rz = -10 * one;
    }
};

TEST_F(SceneFlares, TrailGlowRows) {
    // An 8 by 8 glow with its centre at (4, 4). The peak is 192 - 10 = 182, and column 0 has no
    // mirror partner because the width is even.
    make_flare_blob(7, 4, 10);
    const uint8_t row4[8] = {1, 9, 28, 86, 182, 86, 28, 9};
    const uint8_t row0[8] = {0, 0, 0, 0, 1, 0, 0, 0};
    ASSERT_EQ(blob_sprites[7].half_size, 4);
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(blob_sprites[7].pixels[4 * 8 + j], row4[j]);
        EXPECT_EQ(blob_sprites[7].pixels[j], row0[j]);
    }
}

TEST_F(SceneFlares, StartUpGlows) {
    const blob_sprite& glow = blob_sprites[0];
    ASSERT_EQ(glow.half_size, 32);
    EXPECT_EQ(glow.pixels[32 * 64 + 32], 255);
    EXPECT_EQ(glow.pixels[32 * 64 + 0], 1);
    EXPECT_EQ(glow.pixels[0], 0);
    // Trail glows peak at 192 - c, c = (k - 1) * 100 / 49 + 10.
    const int peaks[][2] = {{1, 182}, {2, 180}, {25, 134}, {49, 85}, {50, 82}};
    // The division is in integers: for entry 25, 24 * 100 / 49 = 48, so c = 58 and the peak is
    // 134.
    for (const auto& p : peaks) {
        ASSERT_EQ(blob_sprites[p[0]].half_size, 4);
        EXPECT_EQ(blob_sprites[p[0]].pixels[4 * 8 + 4], p[1]) << "entry " << p[0];
    }
    for (const flare& f : flares) {
        // The flares share the pixels of glow 0 and hold no copy, so the glow must stay allocated
        // while they are in use.
        EXPECT_EQ(f.sprite, glow.pixels);
        EXPECT_EQ(f.size, 32);
    }
    EXPECT_EQ(flares[1].bx, -16896);
    EXPECT_EQ(flares[2].by, -13056);
    EXPECT_EQ(flares[1].speed_c, 3);
}

TEST_F(SceneFlares, AdditiveBlitSaturatesAt127) {
    // Columns are source, frame before and frame after. The sum needs more than 8 bits: 200 + 100
    // would wrap to 44 instead of stopping at 127. A source pixel of 0 still cuts a frame value of
    // 200 down to 127.
    const int cases[][3] = {{100, 20, 120}, {100, 30, 127}, {0, 200, 127}, {200, 100, 127},
                            {0, 0, 0},      {27, 100, 127}, {27, 99, 126}, {255, 255, 127}};
    for (const auto& k : cases) {
        uint8_t frame[1] = {uint8_t(k[1])};
        const uint8_t src[1] = {uint8_t(k[0])};
        blit_additive(frame, blit_rect{0, 0, 1, 1, 0, 0}, src);
        EXPECT_EQ(frame[0], k[2]) << k[0] << " onto " << k[1];
    }
}

TEST_F(SceneFlares, AdditiveBlitUsesTheSkips) {
    // A 2x2 window at (1, 1) of a 4x3 source, into a 5-wide frame at (2, 1).
    const uint8_t src[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t frame[15] = {};
    // The skips are what is left of a row after the window: 4 - 2 = 2 in the source and 5 - 2 = 3
    // in the frame. They carry the pointers from 6, 7 to 10, 11.
    blit_additive(frame, blit_rect{1 * 5 + 2, 1 * 4 + 1, 2, 2, 2, 3}, src);
    const uint8_t expected[15] = {0, 0, 0, 0, 0, 0, 0, 6, 7, 0, 0, 0, 10, 11, 0};
    EXPECT_EQ(std::memcmp(frame, expected, 15), 0);
}

// The sprite is a square of side 2r centred on (160 + x, 100 + y). For x = -170 and r = 16 its
// left edge is at -26, so 26 source columns are dropped and 6 remain. For x = 150 it starts at
// column 294 and gets 25 columns, not 26, because the last screen column is left out; the last row
// is treated the same way.
TEST_F(SceneFlares, ClippedRectangle) {
    struct Case {
        int32_t x, y, r;
        bool visible;
        blit_rect rect;
    };
    const Case cases[] = {
        {-170, 0, 16, true, {84 * 320 + 0, 26, 6, 32, 26, 314}},
        {0, 0, 16, true, {84 * 320 + 144, 0, 32, 32, 0, 288}},
        {150, 0, 16, true, {84 * 320 + 294, 0, 25, 32, 7, 295}},
        {0, -95, 16, true, {0 * 320 + 144, 11 * 32, 32, 21, 0, 288}},
        {0, 95, 16, true, {179 * 320 + 144, 0, 32, 20, 0, 288}},
        {-200, 0, 16, false, {}},  // entirely left
        {-176, 0, 16, false, {}},  // touches column 0 with zero width
        {176, 0, 16, false, {}},   // starts at column 320
        {0, 116, 16, false, {}},   // starts at row 200
        {0, -117, 16, false, {}},  // ends above row 0
    };
    for (const Case& k : cases) {
        blit_rect rect{};
        const bool visible = clip_sprite_rect(k.x, k.y, k.r, 320, 200, rect);
        SCOPED_TRACE(testing::Message() << k.x << "," << k.y << " r " << k.r);
        ASSERT_EQ(visible, k.visible);
        if (!visible) continue;
        EXPECT_EQ(rect.dest_offset, k.rect.dest_offset);
        EXPECT_EQ(rect.source_offset, k.rect.source_offset);
        EXPECT_EQ(rect.width, k.rect.width);
        EXPECT_EQ(rect.height, k.rect.height);
        EXPECT_EQ(rect.source_skip, k.rect.source_skip);
        EXPECT_EQ(rect.dest_skip, k.rect.dest_skip);
        // Source rows are 2r apart: width + source skip.
        EXPECT_EQ(rect.width + rect.source_skip, 2 * k.r);
    }
}

TEST_F(SceneFlares, ClippedBlitNeverReachesTheLastColumnOrRow) {
    std::vector<uint8_t> sprite(32 * 32, 1);
    // The sprite starts at column 294 and row 174 and would reach column 325 and row 205. Clipping
    // ends it at column 318 and row 198.
    blit_clipped(150, 90, 16, 320, 200, sprite.data());
    EXPECT_EQ(back_buffer[198 * 320 + 318], 1);
    EXPECT_EQ(back_buffer[199 * 320 + 318], 0);
    EXPECT_EQ(back_buffer[198 * 320 + 319], 0);
    EXPECT_EQ(back_buffer[174 * 320 + 293], 0);
    EXPECT_EQ(back_buffer[174 * 320 + 294], 1);
}

TEST_F(SceneFlares, ScaleSpriteNearestNeighbour) {
    std::vector<uint8_t> source(64 * 64), target(200 * 200, 0xEE);
    for (int i = 0; i < 64 * 64; ++i) source[i] = uint8_t((i / 64) * 3 + (i % 64));
    // The target rows are packed at the new width, so pixel (x, y) is at y * 16 + x whatever the
    // buffer's size.
    scale_sprite(16, 16, source.data(), target.data());  // every fourth texel
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(target[y * 16 + x], source[(4 * y) * 64 + 4 * x]);
    scale_sprite(200, 200, source.data(), target.data());  // step 81/256
    // 64 * 256 / 200 truncates to 81. Pixel 199 reads texel 199 * 81 >> 8 = 62, so the last source
    // row and column are not reached at this size.
    EXPECT_EQ(target[199 * 200 + 199], source[62 * 64 + 62]);
    EXPECT_EQ(target[1 * 200 + 4], source[0 * 64 + 1]);
}

// z is the reciprocal of the depth in 16.16, 2^32 / depth, and the size is 32 * z. Depth 8.0 gives
// z = 8192 and a size of 4, raised to 8; depth 19661 gives 106, cut to 100. Points at 0.25 or
// nearer, or behind the eye, are refused before they can give a huge sprite.
TEST_F(SceneFlares, SizeAndDepthLimits) {
    struct Case {
        int32_t depth;
        bool drawn;
        int32_t z, size;
    };
    const Case cases[] = {
        {one, true, one, 32}, {8 * one, true, 8192, 8},   {19661, true, 218451, 100},
        {16384, false, 0, 0}, {16000, false, 0, 0},       {256, false, 0, 0},
        {-one, false, 0, 0},  {2 * one, true, 32768, 16},
    };
    for (const Case& k : cases) {
        int32_t z = 0, sx = 0, sy = 0;
        const bool drawn = project_flare_point(vec3{0, 0, k.depth}, z, sx, sy);
        ASSERT_EQ(drawn, k.drawn) << "depth " << k.depth;
        // The outputs carry no expectation for a refused point, so they are not compared.
        if (!drawn) continue;
        EXPECT_EQ(z, k.z) << "depth " << k.depth;
        EXPECT_EQ(flare_size(z), k.size) << "depth " << k.depth;
        EXPECT_EQ(sx, 0);
        EXPECT_EQ(sy, 0);
    }
    int32_t z, sx, sy;
    ASSERT_TRUE(project_flare_point(vec3{one / 2, one / 4, one}, z, sx, sy));
    EXPECT_EQ(sx, 107);  // (32768 / 19) * 16 >> 8
    EXPECT_EQ(sy, 40);   // (16384 / 19) * 12 >> 8
}

// Angle a turns x and y, b turns x and z, and c turns y and z. For a = 64 the new x is -y and the
// new y is x, which takes (22272, -20736) to (20736, 22272). The turn starts from the fixed base
// position and not from the last result, so the cases do not add up.
TEST_F(SceneFlares, RotationAboutEachAxis) {
    // rotate_flares looks its sines up, so the tables have to exist before the first call.
    build_sine_tables();
    struct Case {
        uint8_t a, b, c;
        vec3 expected;
    };
    // Flare 0's base (22272, -20736, 0); a quarter turn is 64 steps.
    const Case cases[] = {
        {0, 0, 0, {22272, -20736, 0}},   {64, 0, 0, {20736, 22272, 0}},
        {0, 64, 0, {0, -20736, 22272}},  {0, 0, 64, {22272, 0, -20736}},
        {128, 0, 0, {-22272, 20736, 0}},
    };
    for (const Case& k : cases) {
        flares[0].angle_a = k.a;
        flares[0].angle_b = k.b;
        flares[0].angle_c = k.c;
        rotate_flares();
        EXPECT_EQ(flares[0].rx, k.expected.x) << int(k.a) << int(k.b) << int(k.c);
        EXPECT_EQ(flares[0].ry, k.expected.y) << int(k.a) << int(k.b) << int(k.c);
        EXPECT_EQ(flares[0].rz, k.expected.z) << int(k.a) << int(k.b) << int(k.c);
    }
}

TEST_F(SceneFlares, FlareAheadIsDrawnAndSpins) {
    flares[0].rx = 0;
    flares[0].ry = 0;
    flares[0].rz = one;
    flares[1].rz = -one;  // behind the eye
    flares[2].rz = -one;
    draw_flares();
    EXPECT_EQ(flares[0].size, 32);
    // Drawing advances the angles and leaves the position alone; rotate_flares is what turns
    // angles into rx, ry and rz.
    EXPECT_EQ(flares[0].rx, 0);
    EXPECT_EQ(flares[0].ry, 0);
    // The glow is scaled into the shared scratch buffer, so the sprite pointer no longer refers to
    // glow 0 after a draw.
    EXPECT_EQ(flares[0].sprite, scratch_buffer);
    EXPECT_EQ(flares[0].angle_a, 3);
    EXPECT_EQ(flares[0].angle_c, 2);
    EXPECT_EQ(flares[1].angle_a, 0);  // skipped flares keep their angles
    // The 64x64 glow lands with its peak at (160, 100), clamped to 127.
    EXPECT_EQ(back_buffer[100 * 320 + 160], 127);
    // The glow covers columns 128 to 191. Its centre row begins with the value 1, and column 127
    // is just outside.
    EXPECT_EQ(back_buffer[100 * 320 + 128], 1);
    EXPECT_EQ(back_buffer[68 * 320 + 128], 0);
    EXPECT_EQ(back_buffer[100 * 320 + 127], 0);
}

TEST_F(SceneFlares, TrailRingWrapsAfter150Points) {
    hide_flares();
    for (int frame = 0; frame < 51; ++frame) {
        for (int i = 0; i < 3; ++i) flares[i].rx = frame * 3 + i;
        draw_flares();
    }
    // 51 frames of three points make 153, which is 3 past the ring of 150.
    EXPECT_EQ(trail_pos, 3);
    EXPECT_EQ(flare_trail[0].x, 150);  // rewritten once, by the 51st frame
    EXPECT_EQ(flare_trail[2].x, 152);
    EXPECT_EQ(flare_trail[3].x, 3);  // not yet rewritten
    // A point starts with a life of 50 and is aged in the same frame that adds it. Slot 0 was
    // rewritten by the last frame and has 49 left, slot 149 is one frame older with 48, and slot 3
    // dates from the second frame and has run out.
    EXPECT_EQ(flare_trail[0].life, 49);
    EXPECT_EQ(flare_trail[3].life, 0);
    EXPECT_EQ(flare_trail[149].life, 48);
    EXPECT_EQ(flare_trail[150].life, 0);  // beyond the ring: never written
}

TEST_F(SceneFlares, NewTrailPointShowsTheBrightestGlow) {
    hide_flares();
    flares[0].rz = flares[1].rz = flares[2].rz = -one;
    trail_pos = 10;  // the flares' own points go to 10..12
    flare_trail[0] = trail_point{0, 0, one, 50};
    // The glow number is 50 minus the life left after ageing: life 50 becomes 49 and shows glow 1,
    // life 1 becomes 0 and shows glow 50.
    flare_trail[1] = trail_point{0, 0, one, 1};  // last showing: glow 50
    draw_flares();
    EXPECT_EQ(flare_trail[0].life, 49);
    EXPECT_EQ(flare_trail[1].life, 0);
    // Both land at (156, 96): glow 1 (peak 182) plus glow 50 (peak 82), saturated.
    const uint8_t* g1 = blob_sprites[1].pixels;
    const uint8_t* g50 = blob_sprites[50].pixels;
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
            // Two glows overlap here, so the expected pixel is their sum under the blit's limit:
            // at the centre 182 + 82 stops at 127.
            const int sum = g1[row * 8 + col] + g50[row * 8 + col];
            ASSERT_EQ(back_buffer[(96 + row) * 320 + 156 + col], sum < 128 ? sum : 127);
        }
    EXPECT_EQ(back_buffer[96 * 320 + 155], 0);
    EXPECT_EQ(back_buffer[104 * 320 + 156], 0);
    draw_flares();  // life 0 slots are skipped
    // An expired slot stays at 0; counting on into negative lives would give glow numbers past 50.
    EXPECT_EQ(flare_trail[1].life, 0);
}

// ---- ellipsoid --------------------------------------------------------------------------

TEST(SceneEllipsoid, WallHits) {
    const vec3 eye{0, 0, 0};
    // c is the surface equation 16x² + 16y² + z² - 16 taken at the eye: -16.0 at the origin. For
    // the eye at y = 2.0 further down it is 64 - 16 = 48.0.
    const int32_t c = -1048576;
    struct Case {
        vec3 d;
        int32_t t;
        int32_t u, v;
    };
    const Case cases[] = {
        {{0, 0, one}, 0, 32768, 32768},  // H = (0, 0, 4.0)
        {{0, 0, one}, 100, 32768 + 3200, 32768 + 3200},
        {{one, 0, 0}, 0, 98304, 32768},              // H = (1.0, 0, 0): texel column 128
        {{one, 0, 0}, 8, 98304 + 256, 32768 + 256},  // one texel further per 8 of t
        {{0, one, 0}, 0, 32768, 98304},
        {{0, -one, 0}, 2048, 32768 + 65536, -32768 + 65536},  // one period later
    };
    // u is 32768 + H.x + 32 * t, and v is the same with H.y. For the ray along x with t = 8 that
    // is 32768 + 65536 + 256 = 98560.
    for (const Case& k : cases) {
        int32_t u, v;
        ellipsoid_hit(eye, c, k.d, k.t, u, v);
        EXPECT_EQ(u, k.u) << k.d.x << "," << k.d.y << "," << k.d.z << " t " << k.t;
        EXPECT_EQ(v, k.v) << k.d.x << "," << k.d.y << "," << k.d.z << " t " << k.t;
    }
    // An eye outside the surface looking past it misses: u = v = 0x8000.
    int32_t u, v;
    // The missing ray also ignores t: a drift of 32 * 77 would otherwise appear in both
    // coordinates.
    ellipsoid_hit(vec3{0, 2 * one, 0}, 48 * one, vec3{one, 0, 0}, 77, u, v);
    EXPECT_EQ(u, 32768);
    EXPECT_EQ(v, 32768);
}

class SceneFrames : public testing::Test {
  protected:
    void SetUp() override {
        tarni_test::reset_virtual_pc();
        texture_.resize(65536);
        // 251 does not divide the row length of 256, so neighbouring rows differ and a shift in v
        // is as visible as one in u.
        for (int i = 0; i < 65536; ++i) texture_[i] = uint8_t(i % 251);
        // The picture's pixel pointer is borrowed from texture_, which goes away with the fixture.
        // TearDown has to put the saved entry back so that no later test is left with a dangling
        // pointer.
        saved_ = large_pictures[6];
        large_pictures[6].width = 256;
        large_pictures[6].height = 256;
        large_pictures[6].pixels = texture_.data();
        make_all_flare_blobs();
        setup_all_flares();
        clear_flare_trail();
        trail_pos = 0;
        build_sine_tables();
        build_angle_table();
    }
    void TearDown() override {
        large_pictures[6] = saved_;
        free_flare_blobs();
    }
    // Clears the old path before copying, so no keys remain from an earlier test. The list must
    // fit the key array; there is no check.
    static void set_path(camera_path& path, const std::vector<vec3>& keys) {
        path = camera_path{};
        for (size_t i = 0; i < keys.size(); ++i) path.key[i] = keys[i];
        path.count = int32_t(keys.size());
    }
    std::vector<uint8_t> texture_;
    large_picture saved_{};
};

TEST_F(SceneFrames, EllipsoidRepeatsAfterOneTexturePeriod) {
    // Four equal keys hold a path at one point, so the frames below differ through the ramp alone.
    set_path(path_k0, std::vector<vec3>(4, vec3{one / 4, -one / 8, one}));
    set_path(path_k1, std::vector<vec3>(4, vec3{0, one / 8, 3 * one}));
    stage26_ramp = 0;
    draw_ellipsoid_frame();
    std::vector<uint8_t> first(back_buffer, back_buffer + frame_size);
    // The texture drifts by 32 per step of the ramp, and 32 * 2048 = 65536 is one full turn of
    // both coordinates. Half of that, 1024, must give another picture.
    stage26_ramp = 2048;
    draw_ellipsoid_frame();
    EXPECT_EQ(std::memcmp(first.data(), back_buffer, frame_size), 0);
    stage26_ramp = 1024;
    draw_ellipsoid_frame();
    EXPECT_NE(std::memcmp(first.data(), back_buffer, frame_size), 0);
}

TEST_F(SceneFrames, EllipsoidWithEyeOnItsTarget) {
    set_path(path_k0, std::vector<vec3>(4, vec3{0, 0, 0}));
    set_path(path_k1, std::vector<vec3>(4, vec3{0, 0, 0}));
    stage26_ramp = 0;
    draw_ellipsoid_frame();  // must neither divide by zero nor trap
    // With eye and target in one place the view vector is zero, and +z takes its place.
    EXPECT_EQ(camera_dir.z, one);
}

// ---- tunnel -----------------------------------------------------------------------------

class SceneTunnel : public SceneFrames {};

TEST_F(SceneTunnel, WallHits) {
    const vec3 eye{0, 5 * one, 0};
    // The tunnel is a cylinder of radius 1.0 around the y axis, and c is x² + z² - 1 at the eye,
    // here -1.0.
    const int32_t c = -one;
    struct Case {
        vec3 d;
        int shift;
        int32_t u, v, w;
        int32_t q;
    };
    // The centre G is 0.5 from the hit point of the first ray.
    const vec3 g{-one / 2, 5 * one, 0};
    // The angle table is indexed by row H.z * 128 + 128 and column H.x * 128 + 128, both masked to
    // 8 bits. v is H.y / 4. w is 256 per unit of distance from G, shifted right by `shift`: 0.5
    // gives 128, or 64 with a shift of 1.
    const Case cases[] = {
        // H = (-1, 5, 0): angle row 128, column 0 (atan2(0, -128) = pi, stored as 0).
        {{-one, 0, 0}, 1, angle_table[32768] * 256, 5 * one / 4, 64, one},
        {{-one, 0, 0}, 0, angle_table[32768] * 256, 5 * one / 4, 128, one},
        // H = (0, 5, 1.0): the row index wraps to row 0, column 128.
        {{0, 0, one}, 0, angle_table[128] * 256, 5 * one / 4, -1, one},
        // H = (1.0, 5, 0): the column index 256 is masked to 0.
        {{one, 0, 0}, 0, angle_table[32768] * 256, 5 * one / 4, -1, one},
        // Twice as long a ray meets the wall at half the parameter (0.5 from G again).
        {{-2 * one, 0, 0}, 1, angle_table[32768] * 256, 5 * one / 4, 64, 2 * one},
    };
    for (const Case& k : cases) {
        tunnel_ray_state st;
        int32_t u, v, w;
        tunnel_hit(eye, c, g, k.d, k.shift, st, u, v, w);
        SCOPED_TRACE(testing::Message() << k.d.x << "," << k.d.y << "," << k.d.z);
        EXPECT_EQ(u, k.u);
        EXPECT_EQ(v, k.v);
        // -1 marks the rays whose light value the table leaves open.
        if (k.w >= 0) {
            EXPECT_EQ(w, k.w);
        }
        // The root grows with the ray's length: 2.0 for the doubled ray, which therefore reaches
        // the wall at parameter 0.5.
        EXPECT_EQ(st.q, k.q);
        EXPECT_EQ(st.s, w) << "the light value takes the ray parameter's place";
    }
    EXPECT_EQ(angle_table[128], 128);  // straight down z: -pi/2
}

TEST_F(SceneTunnel, ParallelRayReusesThePreviousLightValue) {
    const vec3 eye{0, 0, 0};
    // The state passes from one grid point to the next, so the order of the calls in this test is
    // part of what it checks.
    tunnel_ray_state st;
    int32_t u, v, w;
    // A wall point 0.5 from G: w = 128, which then stands in the ray parameter.
    tunnel_hit(eye, -one, vec3{-one / 2, 0, 0}, vec3{-one, 0, 0}, 0, st, u, v, w);
    ASSERT_EQ(w, 128);
    EXPECT_EQ(st.s, 128);
    EXPECT_EQ(st.q, one);
    // The next grid point's ray runs along the axis (a = 0): s = 128 is reused, so
    // H = (0, 128, 0), and the root stays.
    const vec3 g{0, 128, 0};
    tunnel_hit(eye, -one, g, vec3{0, one, 0}, 0, st, u, v, w);
    EXPECT_EQ(v, 128 >> 2);
    EXPECT_EQ(w, 0) << "H = G";
    EXPECT_EQ(st.q, one);
    EXPECT_EQ(st.s, 0);
    // A missing ray (eye outside) keeps the root and divides it afresh.
    st = tunnel_ray_state{777, 0};
    // For an eye at x = 2.0, c is 4 - 1 = 3.0. A ray along z then has a negative discriminant and
    // meets no wall.
    tunnel_hit(vec3{2 * one, 0, 0}, 3 * one, eye, vec3{0, 0, one}, 0, st, u, v, w);
    EXPECT_EQ(st.q, 777);
}

TEST_F(SceneTunnel, DistanceLightFarFromTheFlares) {
    const vec3 eye{0, 0, 0};
    struct Case {
        int32_t gy;
        int shift;
        int32_t w;
    };
    // The hit is (-1, 0, 0); G lies along y. Beyond 256 units the light saturates.
    const Case cases[] = {
        {200 * one, 0, 200 * 256},  // still exact: 40,000 units squared fit 32 bits
        {1000 * one, 0, 65535},
        {1000 * one, 1, 32767},
        {INT32_MAX, 0, 65535},
    };
    // The limit is applied before the shift: 1000 units give 256,000, which is cut to 65535 and
    // then halved to 32767. The other order would leave 128,000 to be cut to 65535. The INT32_MAX
    // case checks that the squared distance does not overflow into a small light value.
    for (const Case& k : cases) {
        tunnel_ray_state st;
        int32_t u, v, w;
        tunnel_hit(eye, -one, vec3{-one, k.gy, 0}, vec3{-one, 0, 0}, k.shift, st, u, v, w);
        EXPECT_EQ(w, k.w) << k.gy;
    }
}

// The mean truncates toward zero: the sums -2, -1 and -1 of the first case all give 0, where
// rounding down would give -1. Three times INT32_MAX does not fit 32 bits, so the sum has to be
// formed in a wider type.
TEST(SceneTunnelView, CentreOfTheFlares) {
    struct Case {
        vec3 a, b, c, mean;
    };
    const Case cases[] = {
        {{1, 2, 3}, {4, 5, 6}, {-7, -8, -10}, {0, 0, 0}},
        {{3, 3, 3}, {3, 3, 4}, {3, 4, 4}, {3, 3, 3}},
        {{-3, -4, -5}, {0, 0, 0}, {0, 0, 0}, {-1, -1, -1}},
        {{INT32_MAX, INT32_MIN, 0},
         {INT32_MAX, INT32_MIN, 0},
         {INT32_MAX, INT32_MIN, 0},
         {INT32_MAX, INT32_MIN, 0}},
    };
    for (const Case& k : cases) {
        flares[0].rx = k.a.x, flares[0].ry = k.a.y, flares[0].rz = k.a.z;
        flares[1].rx = k.b.x, flares[1].ry = k.b.y, flares[1].rz = k.b.z;
        flares[2].rx = k.c.x, flares[2].ry = k.c.y, flares[2].rz = k.c.z;
        const vec3 g = flare_centre();
        EXPECT_EQ(g.x, k.mean.x);
        EXPECT_EQ(g.y, k.mean.y);
        EXPECT_EQ(g.z, k.mean.z);
    }
}

// From time 23040 the view is blended toward +y over 1536 units and made unit length again.
// Halfway from +x the blend is (0.5, 0.5, 0), which normalises to 46340 in both. A view straight
// down cancels out at that point and is replaced by straight up.
TEST(SceneTunnelView, TurnUpward) {
    struct Case {
        vec3 d;
        int32_t t;
        vec3 expected;
    };
    const Case cases[] = {
        {{one, 0, 0}, 23040, {one, 0, 0}},              // not yet
        {{one, 0, 0}, 23040 + 768, {46340, 46340, 0}},  // halfway, renormalised (within 64)
        {{0, 0, one}, 23040 + 1536, {0, one, 0}},       // fully turned
        {{0, 0, one}, 23040 + 5000, {0, one, 0}},
        {{0, -one, 0}, 23040 + 768, {0, one, 0}},  // the blend passes through zero
    };
    for (const Case& k : cases) {
        vec3 d = k.d;
        turn_view_up(d, k.t);
        EXPECT_NEAR(d.x, k.expected.x, 64) << k.t;
        EXPECT_NEAR(d.y, k.expected.y, 64) << k.t;
        EXPECT_NEAR(d.z, k.expected.z, 64) << k.t;
    }
    // Once fully turned the result is exact, which the table's tolerance of 64 would not show.
    vec3 d{0, 0, one};
    turn_view_up(d, 23040 + 1536);
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, one);
    EXPECT_EQ(d.z, 0);
}

TEST_F(SceneTunnel, FlareTunnelFrames) {
    set_path(path_j25, {{0, 0, 0},
                        {0, 4 * one, 0},
                        {one / 4, 8 * one, 0},
                        {0, 12 * one, one / 8},
                        {0, 16 * one, 0}});
    for (int32_t t : {0, 6000, 11000, 23040 + 768, 30000}) {
        scene_time = t;
        // The test supplies both times itself: at t = 6000 the excess is 0, at t = 11000 it is
        // 760.
        scene_time_excess = t > 10240 ? (t - 10240) : 0;
        const int32_t pos = trail_pos;
        draw_flare_tunnel_frame();
        // A frame adds one trail point per flare, three in all, and the position wraps at the
        // ring's length.
        EXPECT_EQ(trail_pos, (pos + 3) % trail_ring);
        // The shading and the additive blits both stop at 127, so a higher value would mean a
        // pixel that neither had processed.
        for (size_t i = 0; i < frame_size; ++i) ASSERT_LE(back_buffer[i], 127) << "t " << t;
    }
    EXPECT_EQ(camera_dir.y, one);  // the last frame looks straight up
}

TEST_F(SceneTunnel, WarpedTunnelFlaresRunAheadAfterSyncSeven) {
    set_path(path_kt, {{0, 0, 0}, {0, one, 0}, {0, 2 * one, 0}, {0, 3 * one, 0}, {0, 4 * one, 0}});
    scene_time = 0;
    scene_time_excess = 0;
    cue7_count = 0;
    for (int i = 0; i < 3; ++i) draw_warped_tunnel_frame();
    EXPECT_EQ(scene_time_excess.load(), 0);
    cue7_count = 1;
    for (int i = 0; i < 3; ++i) draw_warped_tunnel_frame();
    // After the sync event a frame adds 5,120 to the excess time; before it the three frames added
    // nothing.
    EXPECT_EQ(scene_time_excess.load(), 3 * 5120);
    // Far past the range where vec_length is exact, and up to the 32-bit wrap.
    for (int32_t excess : {10000 * one, INT32_MAX - 5000}) {
        scene_time_excess = excess;
        // Starting from INT32_MAX - 5000, the step of 5,120 passes the largest 32-bit value. The
        // camera vectors must still come out at unit length.
        draw_warped_tunnel_frame();
        EXPECT_NEAR(dot64(camera_dir, camera_dir), one, 512);
        EXPECT_NEAR(dot64(camera_up, camera_up), one, 512);
    }
}

// ---- extreme inputs ---------------------------------------------------------------------

// A fixed-seed generator of full-range 32-bit values, biased towards small magnitudes.
struct test_random {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The upper half is returned because the low bits of such a multiplicative generator
        // repeat after short periods.
        return uint32_t(state >> 32);
    }
    int32_t any() {
        const int32_t v = int32_t(next());
        // The shift of 0 to 30 bits spreads the magnitudes over all scales. It keeps the sign, so
        // small negative values occur as well.
        return v >> (next() % 31);
    }
    // Braces evaluate the three calls from left to right, so the sequence does not depend on the
    // compiler.
    vec3 vec() { return vec3{any(), any(), any()}; }
};

TEST(SceneExtremes, NormalizeIsExactInRangeAndUnitOutside) {
    test_random rng;
    int outside = 0;
    for (int i = 0; i < 20000; ++i) {
        vec3 v = rng.vec();
        // Zero is the one input that normalize_safe refuses.
        if (v.x == 0 && v.y == 0 && v.z == 0) continue;
        const vec3 in = v;
        ASSERT_TRUE(normalize_safe(v));
        SCOPED_TRACE(testing::Message() << in.x << "," << in.y << "," << in.z);
        // The squared length in 16.16. Three squares of up to 2^62 can pass the signed 64-bit
        // limit but fit an unsigned value.
        const uint64_t d = (uint64_t(int64_t(in.x) * in.x) + uint64_t(int64_t(in.y) * in.y) +
                            uint64_t(int64_t(in.z) * in.z)) >>
                           16;
        if (d >= 1 && d <= 67108863) {
            // Where vec_normalize works its result is kept bit for bit.
            vec3 plain = in;
            vec_normalize(plain);
            ASSERT_EQ(std::memcmp(&plain, &v, sizeof v), 0);
        } else {
            ++outside;
            ASSERT_NEAR(dot64(v, v), one, 1024);
        }
    }
    // Makes sure the random vectors really reached the range outside vec_normalize's limits, so
    // that the second branch was tested.
    EXPECT_GT(outside, 1000);
}

TEST(SceneExtremes, CameraBasisForAnyDirection) {
    test_random rng;
    for (int i = 0; i < 20000; ++i) {
        vec3 d = rng.vec();
        if (!normalize_safe(d)) continue;
        vec3 u, r;
        make_camera_basis(d, u, r);
        SCOPED_TRACE(testing::Message() << d.x << "," << d.y << "," << d.z);
        ASSERT_NEAR(dot64(u, u), one, 2048);
        ASSERT_NEAR(dot64(r, r), one, 2048);
        ASSERT_NEAR(dot64(r, d), 0, 1024);
        ASSERT_NEAR(dot64(r, u), 0, 1024);
    }
}

TEST_F(SceneTunnel, HitsStayInRangeForAnyRay) {
    test_random rng;
    // One state is kept for all rays, so a ray also meets whatever root and parameter the one
    // before it left behind.
    tunnel_ray_state st;
    for (int i = 0; i < 20000; ++i) {
        const vec3 p = rng.vec(), g = rng.vec(), d = rng.vec();
        // Full-range positions overflow this subtraction, and wrap::sub makes that wrap instead of
        // being undefined behaviour.
        const int32_t c = wrap::sub(vec_dot_xz(p, p), one);
        const int shift = int(rng.next() & 1);
        int32_t u, v, w;
        tunnel_hit(p, c, g, d, shift, st, u, v, w);
        // u is a table byte times 256: the low eight bits are clear and the largest value is
        // 65280.
        ASSERT_EQ(u & 255, 0);
        ASSERT_GE(u, 0);
        ASSERT_LE(u, 255 * 256);
        ASSERT_GE(w, 0);
        ASSERT_LE(w, 65535 >> shift);
        int32_t eu, ev;
        // Nothing is asserted about the result; the call has to return for any input without
        // trapping.
        ellipsoid_hit(p, int32_t(rng.next()), d, rng.any(), eu, ev);
    }
}

TEST_F(SceneFlares, DrawingNeverLeavesTheFrame) {
    test_random rng;
    // The work area goes on behind the frame. These 1,000 marked bytes show whether a blit ran
    // past the last row.
    std::memset(work_area + frame_size, 0x55, 1000);
    for (int frame = 0; frame < 300; ++frame) {
        camera_eye = rng.vec();
        camera_dir = rng.vec();
        // A zero vector stays zero here, which is acceptable because make_camera_basis also gives
        // a basis for it.
        normalize_safe(camera_dir);
        make_camera_basis(camera_dir, camera_up, camera_right);
        for (flare& f : flares) {
            // Mostly near the eye, so that many flares and trail points are drawn.
            const vec3 offset{rng.any() >> 8, rng.any() >> 8, rng.any() >> 8};
            vec3 pos;
            vec_add(pos, camera_eye, offset);
            f.rx = pos.x, f.ry = pos.y, f.rz = pos.z;
        }
        draw_flares();
        ASSERT_GE(trail_pos, 0);
        ASSERT_LT(trail_pos, trail_ring);
    }
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(work_area[frame_size + i], 0x55);
    for (size_t i = 0; i < frame_size; ++i) ASSERT_LE(back_buffer[i], 127);
}

TEST(SceneExtremes, FillersTakeAnyGrid) {
    test_random rng;
    std::vector<grid_point> grid(grid_points);
    for (grid_point& p : grid) p = grid_point{rng.any(), rng.any(), rng.any()};
    // A texture of one value makes the result independent of the texel address, so a pixel other
    // than 200 was not filled. The 16 extra bytes catch writes past the end of the frame.
    std::vector<uint8_t> texture(65536, 200), frame(frame_size + 16, 0x55);
    map_grid_texture(grid.data(), frame.data(), texture.data());
    for (size_t i = 0; i < frame_size; ++i) ASSERT_EQ(frame[i], 200);
    shade_grid(grid.data(), frame.data());
    for (size_t i = 0; i < frame_size; ++i) ASSERT_LE(frame[i], 127);
    for (size_t i = frame_size; i < frame.size(); ++i) ASSERT_EQ(frame[i], 0x55);
}

}  // namespace
