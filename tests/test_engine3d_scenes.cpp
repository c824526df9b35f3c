// The two object parts: window mask, blend table, the band and the part loops.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "data/tables.h"
#include "display/display.h"
#include "engine3d/bump_scenes.h"
#include "engine3d/model.h"
#include "engine3d/transform.h"
#include "engine3d_files.h"
#include "show/clock.h"
#include "show/state.h"
#include "support/virtual_pc.h"
#include "vpc/vpc.h"

using namespace tarni;
using namespace engine3d_test;

namespace {

TEST(WindowMask, RowValues) {
    std::vector<uint8_t> mask(window_width * window_height, 0xAB);
    build_window_mask(mask.data());
    struct {
        int row, value;
    } cases[] = {{0, 0},   {79, 0},  {1, 0},   {6, 0},   {7, 0},    {8, 0},    {10, 1},
                 {20, 17}, {59, 17}, {30, 89}, {49, 89}, {38, 229}, {39, 255}, {40, 255}};
    for (auto c : cases)
        for (int x : {0, 160, 319}) EXPECT_EQ(mask[c.row * 320 + x], c.value) << c.row;
}

TEST(BlendTable, Values) {
    std::vector<uint8_t> t(65536);
    build_blend_table(t.data());
    for (int j = 0; j < 256; ++j) ASSERT_EQ(t[j], j) << "row 0 is the identity";
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i * 256], i) << "column 0 keeps the row";
    for (int j = 0; j < 256; ++j) ASSERT_EQ(t[108 * 256 + j], 108);
    struct {
        int i, j, value;
    } cases[] = {{255, 255, 164}, {200, 100, 115}, {50, 255, 186}, {1, 108, 108}, {107, 1, 107}};
    for (auto c : cases) EXPECT_EQ(t[c.i * 256 + c.j], c.value) << c.i << "," << c.j;
}

// A frame and a line layer with known pixels, blended through the real tables.
struct band_fixture {
    std::vector<uint8_t> mask = std::vector<uint8_t>(window_width * window_height);
    std::vector<uint8_t> table = std::vector<uint8_t>(65536);
    band_fixture() {
        build_window_mask(mask.data());
        build_blend_table(table.data());
    }
};

TEST(BlendWindow, BandAtRow60) {
    band_fixture b;
    std::vector<uint8_t> frame(frame_size, 200), lines(frame_size, 0);
    for (int x = 0; x < 320; x += 2)
        for (int y = 0; y < 200; ++y) lines[y * 320 + x] = 255;  // edges in even columns
    blend_window(frame.data(), lines.data(), b.mask.data(), b.table.data(), 60);
    EXPECT_EQ(frame[59 * 320 + 0], 200);   // above the band
    EXPECT_EQ(frame[60 * 320 + 0], 200);   // mask 0: unchanged
    EXPECT_EQ(frame[139 * 320 + 1], 200);  // mask 0: unchanged
    EXPECT_EQ(frame[140 * 320 + 0], 200);  // below the band
    EXPECT_EQ(frame[99 * 320 + 0], 255);   // middle rows: only the edges show
    EXPECT_EQ(frame[100 * 320 + 1], 0);
    // Row 80 of the frame is mask row 20 (w = 17): no edge darkens, an edge brightens.
    EXPECT_EQ(frame[80 * 320 + 1], 186);  // blend[200 * 238 / 255][0] = 186
    EXPECT_EQ(frame[80 * 320 + 0], b.table[186 * 256 + 17]);
}

// Every pixel, edge and mask value against the formula itself (a wrong table index
// would read a different byte of this table for most of the 25,600 pixels).
TEST(BlendWindow, EveryValueGivesTheFormulasIndex) {
    std::vector<uint8_t> table(65536);
    for (int i = 0; i < 65536; ++i) table[size_t(i)] = uint8_t(i * 7 + (i >> 8) * 13);
    std::vector<uint8_t> frame(frame_size), lines(frame_size), mask(window_width * window_height);
    for (int w = 0; w < 256; ++w) {
        std::fill(mask.begin(), mask.end(), uint8_t(w));
        for (int pass = 0; pass < 3; ++pass) {
            // The band at the top: pixel n has P = n & 255 and L = 3 * (n >> 8) + pass,
            // so each mask value meets every P and, over the passes, every L.
            for (int n = 0; n < window_width * window_height; ++n) {
                frame[size_t(n)] = uint8_t(n);
                lines[size_t(n)] = uint8_t(3 * (n >> 8) + pass);
            }
            blend_window(frame.data(), lines.data(), mask.data(), table.data(), 0);
            for (int n = 0; n < window_width * window_height; ++n) {
                const int P = n & 255, L = lines[size_t(n)];
                ASSERT_EQ(frame[size_t(n)],
                          table[size_t((P * (255 - w) / 255) * 256 + L * w / 255)])
                    << "P " << P << " L " << L << " w " << w;
            }
        }
    }
}

TEST(BlendWindow, BandPartlyOffTheFrameTouchesOnlyTheFrame) {
    band_fixture b;
    for (int32_t top : {-4, 123, -79, 199}) {
        // Exact-size heap blocks (the sanitizer build catches any stray read), inside
        // guard bytes for the writes.
        std::vector<uint8_t> lines(frame_size, 255);
        std::vector<uint8_t> guarded(frame_size + 2 * 1024, 0x5C);
        uint8_t* frame = guarded.data() + 1024;
        std::fill(frame, frame + frame_size, 200);
        blend_window(frame, lines.data(), b.mask.data(), b.table.data(), top);
        for (int i = 0; i < 1024; ++i) {
            ASSERT_EQ(guarded[i], 0x5C) << top;
            ASSERT_EQ(guarded[1024 + frame_size + i], 0x5C) << top;
        }
        for (int y = 0; y < 200; ++y) {
            const int i = y - top;
            const bool middle = i == 39 || i == 40;
            if (i < 0 || i >= 80) {
                ASSERT_EQ(frame[y * 320 + 7], 200) << top << " row " << y;
            } else if (middle) {
                ASSERT_EQ(frame[y * 320 + 7], 255) << top << " row " << y;
            }
        }
    }
}

class BumpParts : public ::testing::Test {
  protected:
    void SetUp() override {
        tarni_test::reset_virtual_pc();
        build_sine_tables();
        dir_ = std::filesystem::temp_directory_path() /
               ("tarni_obj3d_scenes_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        std::vector<object_spec> objects;
        for (int k = 0; k < 4; ++k) {
            object_spec s = square_object();
            for (auto& v : s.vertices) v.x *= 4 + k, v.y *= 4 + k;
            s.light = [](int, int) { return uint8_t(77); };
            objects.push_back(s);
        }
        write_object_file(dir_.string(), objects);
        vpc::set_data_dir(dir_.string());
    }
    void TearDown() override {
        vpc::set_data_dir(".");
        std::filesystem::remove_all(dir_);
    }
    // True when the screen shows exactly back_buffer.
    static bool screen_shows_back_buffer() {
        std::vector<uint8_t> indices(frame_size), rgb(768);
        vpc::visible_indexed(indices.data(), rgb.data());
        return std::equal(indices.begin(), indices.end(), back_buffer);
    }
    static bool rotated(int k) { return object_models[k].rotated[0].x != 0; }
    std::filesystem::path dir_;
};

TEST_F(BumpParts, EscapeEndsRunBumpObjectsAfterThePresentedFrame) {
    vpc::key_event(1);  // Escape held down
    run_bump_objects();
    EXPECT_EQ(quit_requested, 1);
    EXPECT_TRUE(rotated(0));
    EXPECT_FALSE(rotated(1));
    EXPECT_EQ(window_y, 60);
    // The frame was drawn and shown: the light-mapped object above the band, only
    // edges (white on black) in the band's middle rows.
    EXPECT_EQ(back_buffer[50 * 320 + 160], 77);
    for (int x = 0; x < 320; ++x) {
        ASSERT_TRUE(back_buffer[99 * 320 + x] == 0 || back_buffer[99 * 320 + x] == 255) << x;
        ASSERT_TRUE(back_buffer[100 * 320 + x] == 0 || back_buffer[100 * 320 + x] == 255) << x;
    }
    EXPECT_EQ(back_buffer[100 * 320 + 80], 255);  // the square's left edge
    EXPECT_TRUE(screen_shows_back_buffer());
    int object_pixels = 0;
    for (int i = 0; i < int(frame_size); ++i) object_pixels += back_buffer[i] != 0;
    EXPECT_GT(object_pixels, 1000);
    // Set-up left its tables: the blend table over lookup_table, the mask in scratch_buffer.
    EXPECT_EQ(lookup_table[255 * 256 + 255], 164);
    EXPECT_EQ(scratch_buffer[39 * 320 + 5], 255);
    uint8_t rgb[3];
    vpc::dac_raw(255, rgb);
    EXPECT_EQ(rgb[0], 63);
    EXPECT_EQ(rgb[1], 63);
}

TEST_F(BumpParts, PendingCue5FlashesMovesTheBandAndSwitchesObject) {
    cue5_count = 5;
    vpc::key_event(1);
    run_bump_objects();
    EXPECT_EQ(last_cue5, 5);
    EXPECT_TRUE(rotated(1));  // 5 & 3
    EXPECT_FALSE(rotated(0));
    EXPECT_EQ(window_y, 66);  // 60 + (16838 & 127) - 64, the run's first rand()
    uint8_t rgb[3];
    vpc::dac_raw(200, rgb);  // the light palette is back after the white flash
    EXPECT_EQ(rgb[0], 53);
    EXPECT_EQ(rgb[2], 63);
}

TEST_F(BumpParts, LateStartRunsNoFrame) {
    cue0_count = 26;
    run_bump_objects();
    EXPECT_FALSE(rotated(0));
    EXPECT_EQ(quit_requested, 0);
    EXPECT_EQ(object_models[3].vertices[1].x, 40 * 7);  // the objects are loaded all the same
}

TEST_F(BumpParts, DrawBumpObjectsFrameShowsObjectOfCue5Phase) {
    load_objects();
    bump_frame_angles[0] = bump_frame_angles[1] = bump_frame_angles[2] = 0;
    cue5_phase = 2;
    draw_bump_objects_frame();
    EXPECT_TRUE(rotated(2));
    EXPECT_FALSE(rotated(0));
    EXPECT_EQ(bump_frame_angles[0], 64);
    EXPECT_EQ(bump_frame_angles[1], 128);
    EXPECT_EQ(bump_frame_angles[2], 192);
    EXPECT_TRUE(screen_shows_back_buffer());
    int object_pixels = 0;
    for (int i = 0; i < int(frame_size); ++i) object_pixels += back_buffer[i] != 0;
    EXPECT_GT(object_pixels, 1000);
    bump_frame_angles[0] = 16383 - 10;
    draw_bump_objects_frame();
    EXPECT_EQ(bump_frame_angles[0], 53);  // wraps at a full turn
}

}  // namespace
