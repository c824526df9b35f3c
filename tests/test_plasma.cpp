// The interference plasma and the offset-map remap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "data/tables.h"
#include "musickit/kit.h"
#include "scenes/plasma.h"
#include "show/clock.h"
#include "show/state.h"
#include "support/virtual_pc.h"
#include "vpc/vpc.h"

using namespace tarni;

namespace {

class plasma_test : public ::testing::Test {
  protected:
    // Puts all the state that the plasma reads at known values, so that a test changes just what
    // it is about. The tables are filled here by formula, which keeps the expected pixels
    // independent of the show's data files.
    void SetUp() override {
        tarni_test::reset_virtual_pc();
        // One turn is 256 steps and the amplitude is 128. The conversion truncates, so entry 255
        // is 127 (from 127.96) while entry 0 is 128.
        for (int k = 0; k < 256; ++k)
            cos_table_256[k] = int32_t(std::cos(k * 3.141592653589793 * 0.0078125) * 128);
        for (int i = 0; i < 65536; ++i) lookup_table[i] = uint8_t((i * 7 + (i >> 8) * 3) & 31);
        plasma_phase = 0;
        plasma_rand1 = plasma_rand2 = 0;
        plasma_colour_offset = 3113;
        plasma_bank = 0;
        plasma_jitter = 0;
        for (auto& c : channel_instrument) c = 0;
    }
    static std::vector<uint8_t> render(int32_t jitter) {
        std::vector<uint8_t> f(64000);
        render_plasma(jitter, f.data());
        return f;
    }
    static std::vector<uint8_t> screen() {
        return std::vector<uint8_t>(vpc::video_window(), vpc::video_window() + 64000);
    }
};

TEST_F(plasma_test, pixel_0_0_reads_lookup_entry_65024) {
    ASSERT_EQ(cos_table_256[0], 128);
    ASSERT_EQ(cos_table_256[255], 127);
    std::memset(lookup_table, 0, sizeof lookup_table);
    // With one entry set, pixel 0 proves which address it reads: (3113 + 7) & 63 = 48, where a
    // zero entry would give 41.
    lookup_table[65024] = 7;
    auto f = render(0);
    EXPECT_EQ(f[0], (3113 + 7) & 63);
    plasma_bank = 2;
    // A bank is 64 colours, so bank 2 moves the same pixel from 48 to 176.
    EXPECT_EQ(render(0)[0], 128 + ((3113 + 7) & 63));
}

TEST_F(plasma_test, jitter_shifts_even_rows_right_and_odd_rows_left) {
    plasma_phase = 77;
    plasma_rand1 = 5;
    plasma_rand2 = 11;
    const auto plain = render(0);
    for (int32_t j : {1, 2, 3}) {
        const auto f = render(j);
        for (int y = 0; y < 200; ++y) {
            // For j = 2, pixel 10 of row 0 shows plain pixel 8, and pixel 10 of row 1 shows plain
            // pixel 12.
            const int J = (y & 1) ? j : -j;
            for (int x = 0; x < 320; ++x) {
                const int src = x + J;
                // The plain frame has no pixel to compare with beyond its edges.
                if (src < 0 || src >= 320) continue;
                ASSERT_EQ(f[y * 320 + x], plain[y * 320 + src])
                    << "j " << j << " (" << x << ", " << y << ")";
            }
        }
    }
}

TEST_F(plasma_test, only_the_low_six_bits_of_the_colour_offset_count) {
    const auto a = render(0);
    // 3113 = 48 * 64 + 41, so 41 must give the same frame.
    plasma_colour_offset = 41;
    EXPECT_EQ(render(0), a);
    plasma_colour_offset = 42;
    EXPECT_NE(render(0), a);
}

TEST_F(plasma_test, bank_cycles_while_channel_3_plays_instrument_11) {
    channel_instrument[3] = 11;
    std::vector<int32_t> banks;
    for (int i = 0; i < 4; ++i) {
        draw_plasma_frame();
        banks.push_back(plasma_bank);
    }
    EXPECT_EQ(banks, (std::vector<int32_t>{1, 2, 0, 1}));
    EXPECT_EQ(rand_state, 1u) << "no random numbers without instruments 28, 30 and 12";
}

TEST_F(plasma_test, music_reactions_draw_random_numbers_in_order) {
    channel_instrument[0] = 28;
    channel_instrument[1] = 12;
    channel_instrument[2] = 30;
    stage15_ticks = 601;
    const uint32_t start = rand_state;
    // Draws the four numbers ahead of time; putting the state back makes the frame draw the same
    // four.
    const int32_t r[4] = {tarni::rand(), tarni::rand(), tarni::rand(), tarni::rand()};
    rand_state = start;
    draw_plasma_frame();
    EXPECT_EQ(plasma_jitter, r[0] & 3);
    EXPECT_EQ(plasma_colour_offset, r[1]);
    EXPECT_EQ(plasma_rand1, r[2] & 15);
    EXPECT_EQ(plasma_rand2, r[3] & 15);
    EXPECT_EQ(plasma_phase, (601 >> 1) & 255);
    // The frame on screen was drawn with the state from before the reactions.
    plasma_colour_offset = 3113;
    plasma_rand1 = plasma_rand2 = 0;
    plasma_phase = 0;
    // The jitter is the exception: it is chosen before drawing and already affects this frame,
    // while the colour offset, the two random offsets and the phase take effect in the next.
    EXPECT_EQ(screen(), render(r[0] & 3));
}

TEST_F(plasma_test, remap_modes_show_the_offset_map_copy_without_jitter) {
    for (int i = 0; i < 64000; ++i) offset_map[i] = uint16_t(63999 - i);
    channel_instrument[0] = 28;  // would jitter in the other modes
    channel_instrument[2] = 28;
    for (int32_t mode : {0, 1, 2, 3, 4, 5, 6, 7}) {
        cue3_count = mode;
        // A known generator state makes it visible whether the frame drew a random number.
        rand_state = 1;
        draw_plasma_frame();
        const bool remapped = mode == 1 || mode == 2 || mode == 4 || mode == 6;
        EXPECT_EQ(rand_state == 1, remapped) << "mode " << mode;
        if (!remapped) continue;
        EXPECT_EQ(plasma_jitter, 0);
        const auto plain = render(0);
        const auto shown = screen();
        for (int i = 0; i < 64000; i += 997)
            ASSERT_EQ(shown[i], plain[63999 - i]) << "mode " << mode;
    }
}

TEST_F(plasma_test, remap_copies_through_the_offset_map) {
    for (int i = 0; i < 64000; ++i) back_buffer[i] = uint8_t(i * 13);
    for (int i = 0; i < 64000; ++i) offset_map[i] = uint16_t(i);
    remap_frame();
    EXPECT_EQ(0, std::memcmp(scratch_buffer, back_buffer, 64000)) << "identity map";
    // Offsets past the back buffer read the work area behind it, up to 65,535.
    work_area[64000] = 201;
    // The offsets are 16 bits wide, so they can reach 1,536 bytes past the 64,000-byte frame. The
    // map may therefore address the work area directly behind the back buffer.
    work_area[65535] = 202;
    offset_map[0] = 65535;
    offset_map[1] = 64000;
    offset_map[2] = 5;
    remap_frame();
    EXPECT_EQ(scratch_buffer[0], 202);
    EXPECT_EQ(scratch_buffer[1], 201);
    EXPECT_EQ(scratch_buffer[2], back_buffer[5]);
}

}  // namespace
