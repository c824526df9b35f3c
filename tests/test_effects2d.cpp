// The 2D parts: logos, picture sprites, explosion, stills and the metaball field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "data/pictures.h"
#include "data/tables.h"
#include "display/display.h"
#include "display/palette.h"
#include "effects2d/explosion.h"
#include "effects2d/logo.h"
#include "effects2d/metaballs.h"
#include "effects2d/sprites.h"
#include "effects2d/stills.h"
#include "effects2d_script.h"
#include "show/clock.h"
#include "show/state.h"
#include "vpc/internal.h"
#include "vpc/vpc.h"

using namespace tarni;
using fx2d_test::clock_script;
using fx2d_test::sync_event;

namespace {

// Keeps the pixel blocks of the pictures a test sets up; detaches them afterwards.
class pictures_fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        tarni_test::reset_virtual_pc();
        for (auto& p : sprite_pictures) p = sprite_picture{};
        for (auto& p : large_pictures) p = large_picture{};
    }
    void TearDown() override {
        clock_script::stop();
        for (auto& p : sprite_pictures) p.pixels = nullptr;
        for (auto& p : large_pictures) p.pixels = nullptr;
    }
    uint8_t* block(size_t n, uint8_t fill = 0) {
        blocks_.emplace_back(n, fill);
        return blocks_.back().data();
    }
    void set_sprite(int i, int32_t w, int32_t h, int32_t x, int32_t y, uint8_t fill) {
        sprite_picture& p = sprite_pictures[i];
        p.width = w;
        p.height = h;
        p.x = x;
        p.y = y;
        p.pixels = block(size_t(w) * h, fill);
    }
    void set_large(int i, int32_t w, int32_t h) {
        large_pictures[i].width = w;
        large_pictures[i].height = h;
        large_pictures[i].pixels = block(size_t(w) * h);
    }
    // Runs a part on the scripted clock; Escape is forced at tick `limit`, so a part
    // that never ends fails instead of hanging.
    template <class F>
    void run_scripted(F part, std::vector<sync_event> events,
                      std::function<void(int64_t)> on_tick = nullptr, int64_t limit = 20000) {
        clock_script::start(std::move(events), [on_tick, limit](int64_t n) {
            if (on_tick) on_tick(n);
            if (n == limit) vpc::request_quit();
        });
        part();
        clock_script::stop();
        ASSERT_LT(clock_script::ticks(), limit) << "the part did not reach its end condition";
    }
    std::vector<std::vector<uint8_t>> blocks_;
};

uint8_t vram(int x, int y) {
    return vpc::video_window()[y * 320 + x];
}

std::vector<uint8_t> dac_raw_all() {
    std::vector<uint8_t> d(768);
    for (int i = 0; i < 256; ++i) vpc::dac_raw(i, &d[3 * i]);
    return d;
}

// ---- Logos -----------------------------------------------------------------------

using logo_test = pictures_fixture;

TEST_F(logo_test, stretch_mixes_source_pixels_at_both_ends_and_middle) {
    // Pixels 0..15 and a mix table that keeps both indices: mix(a, b) = 16a + b.
    std::vector<uint8_t> pic(320 * 4), mix(65536), frame(64000, 0xEE);
    for (size_t i = 0; i < pic.size(); ++i) pic[i] = uint8_t((i * 7 + i / 320) & 15);
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) mix[a * 256 + b] = uint8_t((a & 15) * 16 + (b & 15));
    auto px = [&](int r, int c) { return int(pic[r * 320 + c]); };
    const int32_t dest = 10 * 320;
    const int rows = 3;

    struct {
        int32_t x;
        // expected (a, b) source pixels of output (r, c)
        std::function<std::pair<int, int>(int, int)> source;
    } cases[] = {
        {0,
         [&](int r, int c) {
             return std::pair{px(r, c), px(r + 1, c)};
         }},
        {319,
         [&](int r, int) {
             return std::pair{px(r, 319), px(r + 1, 0)};
         }},
        // X = 160: step floor(159 * 128 / 319) = 63; column 319 reads source 317.
        {160,
         [&](int r, int c) {
             if (c == 0) return std::pair{px(r, 160), px(r + 1, 0)};
             if (c == 319) return std::pair{px(r, 317), px(r + 1, 157)};
             return std::pair{-1, -1};
         }},
    };
    for (auto& tc : cases) {
        std::fill(frame.begin(), frame.end(), 0xEE);
        draw_logo_scaled(tc.x, dest, rows, mix.data(), pic.data(), frame.data());
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 320; ++c) {
                auto [a, b] = tc.source(r, c);
                if (a < 0) continue;
                ASSERT_EQ(frame[dest + r * 320 + c], a * 16 + b)
                    << "X " << tc.x << " r " << r << " c " << c;
            }
        for (int i = 0; i < 64000; ++i)
            if (i < dest || i >= dest + rows * 320) {
                ASSERT_EQ(frame[i], 0xEE) << "byte " << i;
            }
    }
}

// The stretch position on screen, decoded from a logo whose row 0 holds u & 255 and
// row 1 holds u >> 8, through a mix table that returns the first index.
struct logo_sample {
    int64_t tick;
    int32_t mark, x;
};

class logo_timing : public pictures_fixture {
  protected:
    void make_position_logo(uint8_t* pixels, uint8_t* mix, int rows_total) {
        for (int u = 0; u < 320; ++u) {
            pixels[u] = uint8_t(u & 255);
            pixels[320 + u] = uint8_t(u >> 8);
        }
        (void)rows_total;
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b) mix[a * 256 + b] = uint8_t(a);
    }
    // Checks that every sample between ticks from and to shows a position within the
    // ticks the frame may lag (at most 3) of the formula.
    void check_phase(const std::vector<logo_sample>& s, int64_t from, int64_t to,
                     int32_t (*formula)(int32_t), bool rising) {
        int checked = 0;
        for (const auto& v : s) {
            if (v.tick <= from + 3 || v.tick >= to) continue;
            const int32_t e = int32_t(v.tick) - v.mark;
            int32_t lo = formula(e), hi = formula(e - 3);
            if (rising) std::swap(lo, hi);
            EXPECT_GE(v.x, lo) << "tick " << v.tick;
            EXPECT_LE(v.x, hi) << "tick " << v.tick;
            ++checked;
        }
        EXPECT_GT(checked, 5);
    }
};

int32_t unfold150(int32_t e) {
    return std::max(0, 319 - e * 319 / 150);
}
int32_t fold78(int32_t e) {
    return std::min(319, e * 319 / 78);
}
int32_t unfold117(int32_t e) {
    return std::max(0, 319 - e * 319 / 117);
}
int32_t fold156(int32_t e) {
    return std::min(319, e * 319 / 156);
}

TEST_F(logo_timing, first_logo_phases_follow_mark_tick) {
    set_sprite(7, 320, 40, 0, 0, 0);
    make_position_logo(sprite_pictures[7].pixels, mix_table_154, 40);
    const int top = (200 - 40) >> 1;
    std::vector<logo_sample> s;
    // Stage 1 at 10, sync-1 at 200 (phase 1 over after 150 ticks), 220, stage 2 at 260.
    run_scripted(run_logo_one, {{10, 0}, {200, 1}, {220, 1}, {260, 0}}, [&](int64_t n) {
        s.push_back({n, mark_tick, vram(0, top) + 256 * vram(0, top + 1)});
    });
    EXPECT_EQ(cue0_count, 2);
    EXPECT_LE(clock_script::ticks(), 263);
    check_phase(s, 10, 200, unfold150, false);
    check_phase(s, 220, 260, fold78, true);
    for (const auto& v : s) {
        if (v.tick == 11) {
            EXPECT_EQ(v.mark, 10);
        }  // the phase starts at the stage-1 tick
        if (v.tick == 221) {
            EXPECT_EQ(v.mark, 220);
        }
        if (v.tick > 163 && v.tick < 220) {
            EXPECT_EQ(v.x, 0) << "tick " << v.tick;
        }
        if (v.tick < 9) {
            EXPECT_EQ(v.x, 0) << "nothing drawn before stage 1";
        }
    }
    // The fold ended part-way: 40 ticks of 78.
    EXPECT_NEAR(s.back().x, fold78(40), 13);
}

TEST_F(logo_timing, second_logo_phases_and_palette) {
    set_large(2, 320, 33);
    make_position_logo(large_pictures[2].pixels, mix_table_256, 33);
    for (int i = 0; i < 768; ++i) large_pictures[2].palette[i] = uint8_t(i % 64);
    uint8_t before0[3];
    vpc::dac_raw(0, before0);
    std::vector<logo_sample> s;
    // cue1 counts 3, 4, 5 at ticks 150, 160 and 330 (fold held at 319 after 156 ticks).
    cue1_count = 2;
    run_scripted(run_logo_two, {{150, 1}, {160, 1}, {330, 1}}, [&](int64_t n) {
        s.push_back({n, mark_tick, vram(0, 83) + 256 * vram(0, 84)});
    });
    EXPECT_EQ(cue1_count, 5);
    check_phase(s, 0, 150, unfold117, false);
    check_phase(s, 160, 330, fold156, true);
    for (const auto& v : s)
        if (v.tick > 319 && v.tick < 330) {
            EXPECT_EQ(v.x, 319);
        }
    uint8_t c0[3], c1[3];
    vpc::dac_raw(0, c0);
    vpc::dac_raw(1, c1);
    EXPECT_EQ(0, std::memcmp(c0, before0, 3)) << "colour 0 keeps its value";
    EXPECT_EQ(0, std::memcmp(c1, large_pictures[2].palette + 3, 3));
}

TEST_F(logo_timing, escape_ends_every_wait_and_loop) {
    set_sprite(7, 320, 40, 0, 0, 0);
    set_large(2, 320, 33);
    // No sync events at all: only Escape can end the parts.
    for (auto part : {run_logo_one, run_logo_two}) {
        quit_requested = 0;
        vpc::key_event(0);
        const int64_t pressed = 30;
        run_scripted(part, {}, [pressed](int64_t n) {
            if (n == pressed) vpc::key_event(1);
        });
        EXPECT_EQ(quit_requested, 1);
        EXPECT_LE(clock_script::ticks(), pressed + 2);
    }
}

// ---- Picture sprites ----------------------------------------------------------------

using sprite_test = pictures_fixture;

TEST_F(sprite_test, blur_averages_neighbours_and_decays) {
    // Centre of a 3x3 picture from its four neighbours (left, right, up, down).
    struct {
        uint8_t l, r, u, d, expect;
    } cases[] = {
        {0, 0, 0, 0, 0}, {1, 2, 2, 2, 0},  // sum 7: 1, less 1
        {1, 1, 1, 1, 0}, {2, 2, 2, 2, 1},      {255, 255, 255, 255, 254},
        {4, 0, 0, 0, 0}, {10, 20, 30, 40, 24},
    };
    for (auto& tc : cases) {
        set_sprite(0, 3, 3, 0, 0, 9);
        uint8_t* p = sprite_pictures[0].pixels;
        p[3] = tc.l;
        p[5] = tc.r;
        p[1] = tc.u;
        p[7] = tc.d;
        blur_sprite_picture(0, sprite_pictures);
        EXPECT_EQ(p[4], tc.expect) << int(tc.l) << " " << int(tc.r) << " " << int(tc.u);
        EXPECT_EQ(p[0], 9);
        EXPECT_EQ(p[8], 9);
    }
}

TEST_F(sprite_test, blur_is_in_place_and_keeps_the_border) {
    // 4 x 3: the second inner pixel sees the first one's new value on its left.
    set_sprite(0, 4, 3, 0, 0, 40);
    blur_sprite_picture(0, sprite_pictures);
    const uint8_t* p = sprite_pictures[0].pixels;
    EXPECT_EQ(p[5], 39);  // (40 * 4) / 4 - 1
    EXPECT_EQ(p[6], (39 + 40 + 40 + 40) / 4 - 1);
    for (int i : {0, 1, 2, 3, 4, 7, 8, 9, 10, 11}) EXPECT_EQ(p[i], 40) << i;
    set_sprite(1, 2, 2, 0, 0, 7);  // too small to have an inside
    blur_sprite_picture(1, sprite_pictures);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sprite_pictures[1].pixels[i], 7);
}

TEST_F(sprite_test, blur_equals_the_pixel_by_pixel_walk) {
    // Widths and heights around the blur's groups of four rows, each a column behind
    // the one above; noisy pixels; several passes (the melt blurs the same picture
    // again every frame).
    for (int32_t w : {1, 2, 3, 4, 5, 6, 7, 64, 161, 320})
        for (int32_t h : {3, 5, 6, 9, 10, 13}) {
            set_sprite(0, w, h, 0, 0, 0);
            uint8_t* p = sprite_pictures[0].pixels;
            uint32_t seed = 12345u + uint32_t(w);
            for (int32_t i = 0; i < w * h; ++i) {
                seed = seed * 1103515245u + 12345u;
                p[i] = uint8_t(seed >> 24);
            }
            std::vector<uint8_t> expect(p, p + w * h);
            for (int pass = 0; pass < 3; ++pass) {
                for (int32_t r = 1; r < h - 1; ++r)
                    for (int32_t c = 1; c < w - 1; ++c) {
                        uint8_t* q = expect.data() + r * w + c;
                        int32_t sum = (q[-1] + q[1] + q[-w] + q[w]) >> 2;
                        *q = uint8_t(sum != 0 ? sum - 1 : 0);
                    }
                blur_sprite_picture(0, sprite_pictures);
                ASSERT_TRUE(std::equal(expect.begin(), expect.end(), p))
                    << w << "x" << h << " pass " << pass;
            }
        }
}

TEST_F(sprite_test, inversion_maps_unmasked_bytes) {
    std::vector<uint8_t> frame(64000), mask(64000, 0);
    const uint8_t in[] = {0, 63, 100, 255, 32};
    const uint8_t out[] = {63, 0, 219, 64, 31};
    for (int i = 0; i < 5; ++i) frame[i] = frame[100 + i] = in[i];
    for (int i = 0; i < 5; ++i) mask[100 + i] = 1;
    invert_frame_masked(mask.data(), frame.data());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(frame[i], out[i]);
        EXPECT_EQ(frame[100 + i], in[i]) << "masked";
    }
    EXPECT_EQ(frame[63999], 63);
}

TEST_F(sprite_test, draw_is_an_opaque_copy_at_position_plus_jitter) {
    set_sprite(3, 3, 2, 10, 20, 0);
    uint8_t* p = sprite_pictures[3].pixels;
    const uint8_t src[] = {1, 0, 2, 3, 4, 0};
    std::memcpy(p, src, 6);
    sprite_pictures[3].jitter_x = -5;
    sprite_pictures[3].jitter_y = 4;
    std::vector<uint8_t> frame(64000, 77);
    draw_sprite_picture(3, sprite_pictures, frame.data());
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(frame[(24 + r) * 320 + 5 + c], src[r * 3 + c]);
    EXPECT_EQ(frame[24 * 320 + 4], 77);
    EXPECT_EQ(frame[24 * 320 + 8], 77);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 77), 64000 - 6);
}

class sprite_part : public pictures_fixture {
  protected:
    void SetUp() override {
        pictures_fixture::SetUp();
        const int pos[7][2] = {{30, 30},  {80, 120},  {180, 50}, {230, 50},
                               {70, 100}, {200, 130}, {40, 40}};
        for (int i = 0; i < 7; ++i) set_sprite(i, 20, 20, pos[i][0], pos[i][1], colour(i));
    }
    // Falling colours: a melting picture's colours only fall, so they never reach
    // the colour of a picture drawn before it.
    static uint8_t colour(int i) { return uint8_t(180 - 25 * i); }
    // Pictures whose colour fills a whole 20x20 block on screen.
    static std::vector<int> intact_pictures() {
        std::vector<int> shown;
        for (int i = 0; i < 7; ++i) {
            int n = 0;
            for (int k = 0; k < 64000; ++k) n += vpc::video_window()[k] == colour(i);
            if (n == 400) shown.push_back(i);
        }
        return shown;
    }
    static int pixels_of(int i) {
        int n = 0;
        for (int k = 0; k < 64000; ++k) n += vpc::video_window()[k] == colour(i);
        return n;
    }
};

TEST_F(sprite_part, stages_show_their_groups_melt_and_flash_once) {
    // Stages 1 and 2 at once, then stage s at tick 100 * (s - 2) for s = 3..12.
    std::vector<sync_event> ev{{1, 0}, {2, 0}};
    for (int s = 3; s <= 12; ++s) ev.push_back({100 * (s - 2), 0});
    std::map<int, std::vector<int>> seen;  // stage -> intact pictures 8 ticks in
    std::map<int, int> melted;             // picture -> pixels left of its colour
    int flashes = 0;
    bool inverted = false;
    run_scripted(run_picture_sprites, ev, [&](int64_t n) {
        // The background (0) turns 63 only in inverted frames.
        const bool inv = vram(0, 0) == 63;
        if (inv && !inverted) ++flashes;
        inverted = inv;
        if (n == 50) seen[2] = intact_pictures();
        if (n % 100 == 8 && n < 900) seen[int(n / 100) + 2] = intact_pictures();
        if (n == 910)
            for (int i : {5, 6}) melted[i] = pixels_of(i);
        if (n == 340)
            for (int i : {0, 1, 2}) melted[i] = pixels_of(i);
    });
    EXPECT_EQ(cue0_count, 12);
    using v = std::vector<int>;
    EXPECT_EQ(seen[2], v{});
    EXPECT_EQ(seen[3], (v{0}));
    EXPECT_EQ(seen[4], (v{0, 2}));
    EXPECT_EQ(seen[5], (v{0, 1, 2}));
    EXPECT_EQ(seen[6], (v{3}));
    EXPECT_EQ(seen[7], (v{3, 4}));
    EXPECT_EQ(seen[8], (v{3, 4}));
    EXPECT_EQ(seen[9], (v{5}));
    EXPECT_EQ(seen[10], (v{5, 6}));
    // Stage 11 melts from the first frame on: its delays count from stage 10.
    for (int i : {5, 6}) {
        EXPECT_GE(melted[i], 76) << "the border of picture " << i << " stays";
        EXPECT_LT(melted[i], 400) << "picture " << i;
    }
    // 40 ticks into stage 5: picture 2 (after 10) melts, 1 (after 50) and 0 (92) not yet.
    EXPECT_EQ(melted[0], 400);
    EXPECT_EQ(melted[1], 400);
    EXPECT_LT(melted[2], 400);
    EXPECT_EQ(flashes, 2);
}

TEST_F(sprite_part, every_frame_draws_fourteen_random_numbers) {
    // Stage 2 only (black frames), but the seven jitters are drawn in every frame.
    cue0_count = 2;
    std::vector<sync_event> ev;
    for (int s = 3; s <= 12; ++s) ev.push_back({200 + s, 0});
    run_scripted(run_picture_sprites, ev);
    uint32_t state = 1;
    int calls = 0;
    while (state != rand_state && calls < 100000) {
        state = state * 1103515245u + 12345u;
        ++calls;
    }
    ASSERT_EQ(state, rand_state);
    EXPECT_EQ(calls % 14, 0);
    EXPECT_NEAR(calls / 14, 212, 4);  // one frame per refresh, about one per tick
}

// ---- Picture explosion --------------------------------------------------------------

using explosion_test = pictures_fixture;

TEST_F(explosion_test, one_step_moves_each_particle_by_its_velocity) {
    std::vector<uint8_t> picture(64000), frame(64000, 0);
    for (int i = 0; i < 64000; ++i) picture[i] = uint8_t(1 + i % 251);
    for (auto& c : particle_field) c = particle_cell{-1000000, 0, 1, 1, 1};  // off screen
    auto cell = [](int i, int j, int32_t vx, int32_t vy) {
        particle_field[i * 200 + j] = particle_cell{i * 64, j * 64, vx, vy, 1};
    };
    auto pic = [&](int i, int j) { return picture[j * 320 + i]; };
    cell(0, 0, 64, 64);          // one pixel down and right: (1, 1)
    cell(10, 10, 63, -1);        // sub-pixel: x 703 -> 10, y 639 -> 9
    cell(5, 5, -384, 0);         // (-1, 5): left of the frame, not drawn
    cell(319, 199, 64, 0);       // (320, 199): right of the frame, not drawn
    cell(2, 0, 64, 1);           // (3, 0) ...
    cell(3, 0, 1, 1);            // ... and (3, 0) again: the later column wins
    cell(100, 50, -1024, 1023);  // (84, 65)
    move_particles(picture.data(), frame.data());
    EXPECT_EQ(frame[1 * 320 + 1], pic(0, 0));
    EXPECT_EQ(frame[9 * 320 + 10], pic(10, 10));
    EXPECT_EQ(frame[0 * 320 + 3], pic(3, 0));
    EXPECT_EQ(frame[65 * 320 + 84], pic(100, 50));
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 0), 64000 - 4);
    EXPECT_EQ(particle_field[5 * 200 + 5].x, 320 - 384) << "positions advance in place";
    move_particles(picture.data(), frame.data());
    EXPECT_EQ(frame[2 * 320 + 2], pic(0, 0));
}

class explosion_part : public pictures_fixture {
  protected:
    void SetUp() override {
        pictures_fixture::SetUp();
        for (int k : {0, 1}) {
            set_large(k, 320, 200);
            for (int i = 0; i < 64000; ++i) large_pictures[k].pixels[i] = uint8_t(k * 100 + i % 7);
            for (int i = 0; i < 768; ++i)
                large_pictures[k].palette[i] = uint8_t((i * (k + 3)) % 64);
        }
        for (int i = 0; i < 320; ++i)
            for (int j = 0; j < 200; ++j)
                particle_field[i * 200 + j] = particle_cell{i * 64, j * 64, 100, -100, 1};
        cue0_count = 12;
    }
};

TEST_F(explosion_part, fades_in_flashes_and_bursts_through_the_stages) {
    std::vector<uint8_t> dac_in_13, dac_late_14;
    uint8_t screen_13 = 0;
    tick_count = 5000;
    run_scripted(run_picture_explosion, {{200, 0}, {300, 0}, {400, 0}}, [&](int64_t n) {
        if (n == 250) dac_in_13 = dac_raw_all(), screen_13 = vram(5, 0);
        if (n == 390) dac_late_14 = dac_raw_all();
    });
    EXPECT_EQ(cue0_count, 15);
    EXPECT_LE(clock_script::ticks(), 402);
    // The fade-in reached the first palette; the flash shows the second picture.
    EXPECT_EQ(dac_in_13,
              std::vector<uint8_t>(large_pictures[0].palette, large_pictures[0].palette + 768));
    EXPECT_EQ(screen_13, 105);
    // 90 frames of explosion: black after 31.
    EXPECT_EQ(dac_late_14, std::vector<uint8_t>(768, 0));
    EXPECT_NEAR(tick_count, clock_script::ticks(), 1) << "the part starts tick_count at 0";
}

TEST_F(explosion_part, the_burst_shows_its_first_frame_and_every_fade_level) {
    // Varied velocities, so a frame one step later or earlier would differ.
    for (int i = 0; i < 320; ++i)
        for (int j = 0; j < 200; ++j)
            particle_field[i * 200 + j] =
                particle_cell{i * 64, j * 64, ((i * 37 + j * 11) % 2047 - 1023) | 1,
                              ((i * 13 + j * 29) % 2047 - 1023) | 1, 1};
    std::vector<particle_cell> home(particle_field, particle_field + particle_field_size);
    struct refresh {
        std::vector<uint8_t> screen, dac;
    };
    std::vector<refresh> burst;  // the refreshes of stage 14 from the burst's first on
    vpc::detail::set_refresh_observer([&](uint64_t) {
        if (cue0_count != 14) return;
        const uint8_t* screen = vpc::video_window();
        refresh r{std::vector<uint8_t>(screen, screen + 64000), dac_raw_all()};
        const bool still_second_picture =
            std::memcmp(r.screen.data(), large_pictures[1].pixels, 64000) == 0;
        if (!burst.empty() || !still_second_picture) burst.push_back(std::move(r));
    });
    run_scripted(run_picture_explosion, {{200, 0}, {300, 0}, {400, 0}});
    vpc::detail::set_refresh_observer(nullptr);
    ASSERT_GT(burst.size(), 40u);

    // The first refresh: every particle one velocity step from home, at level 240.
    std::copy(home.begin(), home.end(), particle_field);
    std::vector<uint8_t> first(64000, 0);
    move_particles(large_pictures[1].pixels, first.data());
    EXPECT_EQ(burst[0].screen, first);
    std::vector<uint8_t> level_240(768);
    for (int i = 0; i < 768; ++i) level_240[i] = uint8_t(large_pictures[1].palette[i] * 240 >> 8);
    EXPECT_EQ(burst[0].dac, level_240);

    // One frame per refresh, and the 31 fade levels 240, 232, .. 0 each seen.
    std::vector<std::vector<uint8_t>> levels;
    for (const refresh& r : burst)
        if (std::find(levels.begin(), levels.end(), r.dac) == levels.end()) levels.push_back(r.dac);
    EXPECT_EQ(levels.size(), 31u);
    for (size_t k = 1; k < 40; ++k) EXPECT_NE(burst[k].screen, burst[k - 1].screen) << k;
}

TEST_F(explosion_part, short_stage_12_does_not_hold_the_show) {
    // Stage 12 lasts 20 ticks, far less than the 128 the fade-in needs.
    run_scripted(run_picture_explosion, {{20, 0}, {40, 0}, {60, 0}});
    EXPECT_EQ(cue0_count, 15);
    EXPECT_EQ(quit_requested, 0);
    EXPECT_LE(clock_script::ticks(), 62);
}

TEST_F(explosion_part, escape_in_each_phase_ends_the_part) {
    for (int64_t press : {50, 250, 350}) {
        SetUp();
        run_scripted(run_picture_explosion, {{200, 0}, {300, 0}, {1000, 0}}, [press](int64_t n) {
            if (n == press) vpc::key_event(1);
        });
        EXPECT_EQ(quit_requested, 1);
        EXPECT_LE(clock_script::ticks(), press + 2) << "pressed at " << press;
        TearDown();
    }
}

// ---- High-resolution stills ---------------------------------------------------------

using stills_test = pictures_fixture;

TEST_F(stills_test, credits_are_clipped_to_rows_10_to_469_and_centred) {
    // A 7-wide, 30-row credit of alternating 0 / nonzero columns.
    struct {
        int32_t y, scroll;
        int first_row, last_row;  // screen rows written; -1 when none
    } cases[] = {
        {480, 0, -1, -1},     // the first credit waits just below the screen
        {480, 11, 469, 469},  // its first row appears at row 469
        {100, 0, 100, 129},   // fully inside
        {20, 25, 10, 24},     // its top 15 rows are above row 10
        {0, 20, -1, -1},      // last row at -11
        {469, 0, 469, 469},  {470, 0, -1, -1}, {-29, -10, 10, 10},  // last row on row 10
    };
    for (auto& tc : cases) {
        for (int k = 8; k <= 30; ++k) sprite_pictures[k] = sprite_picture{};
        set_sprite(8, 7, 30, 0, tc.y, 0);
        for (int r = 0; r < 30; ++r)
            for (int c = 0; c < 7; c += 2) sprite_pictures[8].pixels[r * 7 + c] = 9;
        std::vector<uint8_t> frame(307200, 1);
        draw_credits(tc.scroll, frame.data());
        int first = -1, last = -1;
        for (int s = 0; s < 480; ++s) {
            const uint8_t* row = &frame[s * 640];
            bool any = false;
            for (int c = 0; c < 640; ++c) {
                if (row[c] == 1) continue;
                any = true;
                ASSERT_EQ(row[c], 255);
                ASSERT_TRUE(c >= 317 && c <= 323 && (c - 317) % 2 == 0) << "column " << c;
            }
            if (any) {
                if (first < 0) first = s;
                last = s;
            }
        }
        EXPECT_EQ(first, tc.first_row) << "y " << tc.y << " scroll " << tc.scroll;
        EXPECT_EQ(last, tc.last_row) << "y " << tc.y << " scroll " << tc.scroll;
    }
}

TEST_F(stills_test, first_still_shows_its_picture_and_returns_in_mode_13) {
    set_large(5, 640, 480);
    for (int i = 0; i < 307200; ++i) large_pictures[5].pixels[i] = uint8_t(i % 253);
    for (int i = 0; i < 768; ++i) large_pictures[5].palette[i] = uint8_t(i % 61);
    std::memset(work_area, 0x5A, 400000);
    cue0_count = 16;
    std::vector<uint8_t> shown(307200), rgb(768);
    bool vesa = false;
    run_scripted(show_still_one, {{50, 0}}, [&](int64_t n) {
        if (n == 40) {
            vesa = vpc::current_mode() == vpc::video_mode::vesa101;
            vpc::visible_indexed(shown.data(), rgb.data());
        }
    });
    EXPECT_TRUE(vesa);
    EXPECT_EQ(0, std::memcmp(shown.data(), large_pictures[5].pixels, 307200));
    EXPECT_EQ(vpc::current_mode(), vpc::video_mode::mode13);
    // The five clears cover bytes 0..307,200 exactly.
    EXPECT_EQ(std::count(work_area, work_area + 307201, 0), 307201);
    EXPECT_EQ(work_area[307201], 0x5A);
}

TEST_F(stills_test, closing_part_scroll_stops_with_the_closing_picture_on_row_241) {
    set_large(3, 640, 480);
    for (int i = 0; i < 768; ++i) large_pictures[3].palette[i] = 40;
    set_sprite(30, 10, 40, 0, 600, 7);  // t = 20 + 600: the scroll stops at 378
    cue0_count = 30;
    int32_t mark_at_300 = 0;
    uint8_t colour255_in_33[3] = {};
    std::vector<uint8_t> dac_at_300, dac_late_32;
    // Stage 31 at 5 (event_ramp climbs 1 per tick), 32 at 500, 33 at 800, 34 at 1000.
    run_scripted(show_still_three, {{5, 0}, {500, 0}, {800, 0}, {1000, 0}}, [&](int64_t n) {
        if (n == 300) mark_at_300 = mark_tick, dac_at_300 = dac_raw_all();
        if (n == 790) dac_late_32 = dac_raw_all();
        if (n == 900) vpc::dac_raw(255, colour255_in_33);
    });
    // The fade-in stops at level 255 (finale_ticks 127): 40 * 255 >> 8 = 39.
    EXPECT_EQ(dac_at_300, std::vector<uint8_t>(768, 39));
    // Stage 32 ended its fade at level 0 (finale_fade 256) and wrote nothing after it:
    // colours 0-254 black, the lettering white.
    std::vector<uint8_t> faded(768, 0);
    faded[765] = faded[766] = faded[767] = 63;
    EXPECT_EQ(dac_late_32, faded);
    EXPECT_EQ(cue0_count, 34);
    EXPECT_EQ(vpc::current_mode(), vpc::video_mode::vesa101);
    EXPECT_NEAR(mark_at_300, 295, 2);
    EXPECT_EQ(mark_tick, 378);
    // Rows of picture 30 at screen rows 600 - 378 + r = 222 + r.
    std::vector<uint8_t> shown(307200), rgb(768);
    vpc::visible_indexed(shown.data(), rgb.data());
    EXPECT_EQ(shown[221 * 640 + 320], 0);
    EXPECT_EQ(shown[222 * 640 + 315], 255);
    EXPECT_EQ(shown[261 * 640 + 324], 255);
    EXPECT_EQ(shown[262 * 640 + 320], 0);
    EXPECT_EQ(shown[240 * 640 + 314], 0);
    // In stage 33 colour 255 falls from white: 63 - finale_fade.
    EXPECT_NEAR(colour255_in_33[0], 63 - 100 * 63 / 180, 1);
}

// ---- Metaball field ---------------------------------------------------------------

using metaball_test = pictures_fixture;

void place_ball(ball_path& b, int32_t x, int32_t y, int32_t strength) {
    b.x = x;
    b.y = y;
    b.strength = strength;
    b.term_x = b.term_x_start = x * x;
    b.step_x = b.step_x_start = 4 - 4 * x;
    b.term_y = y * y;
    b.step_y = 4 - 4 * y;
}

TEST_F(metaball_test, field_is_the_sum_of_truncated_quotients) {
    std::vector<ball_path> balls(5);
    const int32_t pos[5][2] = {{160, 100}, {33, 7}, {-40, 250}, {320, 0}, {1, 199}};
    const int32_t strength[5] = {435600, 147456, 112896, 360000, 82944};
    for (int i = 0; i < 5; ++i) place_ball(balls[i], pos[i][0], pos[i][1], strength[i]);
    std::vector<uint32_t> field(101 * 161);
    const uint32_t max = sum_metaball_field(balls.data(), field.data());
    uint32_t expect_max = 0;
    for (int j = 0; j <= 100; ++j)
        for (int k = 0; k <= 160; ++k) {
            uint32_t sum = 0;
            for (int i = 0; i < 5; ++i) {
                const int64_t dx = 2 * k - pos[i][0], dy = 2 * j - pos[i][1];
                sum += uint32_t(strength[i] / (dx * dx + dy * dy + 64));
            }
            expect_max = std::max(expect_max, sum);
            ASSERT_EQ(field[j * 161 + k], sum) << "grid point " << k << ", " << j;
        }
    EXPECT_EQ(max, expect_max);
    // Ball 0 at (160, 100) gives 435,600 / 64 = 6,806 at grid point (80, 50) on its own.
    std::vector<ball_path> one(5);
    for (int i = 0; i < 5; ++i) place_ball(one[i], 160, 100, i == 0 ? 435600 : 0);
    sum_metaball_field(one.data(), field.data());
    EXPECT_EQ(field[50 * 161 + 80], 6806u);
}

TEST_F(metaball_test, upscale_averages_neighbours_with_bias_and_limit) {
    std::vector<uint32_t> field(101 * 161, 0);
    std::vector<uint8_t> frame(64000, 0xAB);
    auto at = [&](int k, int j) -> uint32_t& { return field[j * 161 + k]; };
    at(0, 0) = 80;
    at(1, 0) = 160;
    at(0, 1) = 400;
    at(160, 0) = 3000;  // read only as the right neighbour of column 159
    at(159, 0) = 2040;
    at(5, 100) = 16;  // read only as the lower neighbour of row 99
    upscale_metaball_field(0, field.data(), frame.data());
    EXPECT_EQ(frame[0], 10);              // 80 >> 3
    EXPECT_EQ(frame[1], 15);              // (80 + 160) / 2 >> 3
    EXPECT_EQ(frame[320], 30);            // (80 + 400) / 2 >> 3
    EXPECT_EQ(frame[321], 35);            // (160 + 400) / 2 >> 3
    EXPECT_EQ(frame[318], 255);           // 2040 >> 3
    EXPECT_EQ(frame[319], 255);           // (2040 + 3000) / 2 >> 3, limited
    EXPECT_EQ(frame[199 * 320 + 10], 1);  // (0 + 16) / 2 >> 3
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 0xAB), 0);
    upscale_metaball_field(8, field.data(), frame.data());
    EXPECT_EQ(frame[0], 11);  // (80 + 8) >> 3
    EXPECT_EQ(frame[4], 1);   // (0 + 8) >> 3
}

TEST_F(metaball_test, warp_reads_the_texture_shifted_by_the_field) {
    std::vector<uint8_t> texture(65536), image(64000, 0), out(64000);
    for (int i = 0; i < 65536; ++i) texture[i] = uint8_t(i * 31 + (i >> 8));
    image[5 * 320 + 100] = 10;
    image[199 * 320 + 319] = 255;
    warp_by_field(image.data(), texture.data(), out.data());
    // Field 0: row (y + 56) & 255, column (64 - x) & 255, the picture mirrored.
    for (int y : {0, 100, 199})
        for (int x : {0, 64, 65, 319})
            if (!(y == 199 && x == 319)) {
                EXPECT_EQ(out[y * 320 + x], texture[((y + 56) & 255) * 256 + ((64 - x) & 255)]);
            }
    EXPECT_EQ(out[5 * 320 + 100], texture[(10 + 5 + 56) * 256 + ((10 - 100 + 64) & 255)]);
    EXPECT_EQ(out[199 * 320 + 319],
              texture[((255 + 199 + 56) & 255) * 256 + ((255 - 319 + 64) & 255)]);
}

TEST_F(metaball_test, sources_follow_their_point_lists) {
    // Every key of ball i at (i * 16384, -65536 + i * 32768): x = 160 + 40 i, y = 50 i.
    for (int i = 0; i < 5; ++i) {
        ball_path& b = ball_paths[i];
        b = ball_path{};
        b.keys.count = 8;
        for (int k = 0; k < 8; ++k) b.keys.key[k] = vec3{i * 16384, -65536 + i * 32768, 7};
    }
    move_metaballs(300);
    for (int i = 0; i < 5; ++i) {
        const ball_path& b = ball_paths[i];
        EXPECT_EQ(b.x, 160 + 40 * i);
        EXPECT_EQ(b.y, 50 * i);
        EXPECT_EQ(b.term_x, b.x * b.x);
        EXPECT_EQ(b.term_x_start, b.x * b.x);
        EXPECT_EQ(b.step_x, 4 - 4 * b.x);
        EXPECT_EQ(b.step_x_start, 4 - 4 * b.x);
        EXPECT_EQ(b.term_y, b.y * b.y);
        EXPECT_EQ(b.step_y, 4 - 4 * b.y);
    }
    // Negative products shift arithmetically: -1 * 160 >> 16 is -1.
    ball_paths[0].keys.key[0] = ball_paths[0].keys.key[1] = ball_paths[0].keys.key[2] =
        vec3{-1, -1, 0};
    move_metaballs(0);
    EXPECT_EQ(ball_paths[0].x, 159);
    EXPECT_EQ(ball_paths[0].y, 99);
}

TEST_F(metaball_test, warp_frame_fades_in_the_picture_from_white) {
    set_large(4, 256, 256);
    for (int i = 0; i < 768; ++i) large_pictures[4].palette[i] = uint8_t(i % 64);
    for (int i = 0; i < 5; ++i) {
        ball_paths[i] = ball_path{};
        ball_paths[i].keys.count = 8;
        ball_paths[i].strength = 100;
    }
    stage18_ramp = 100;
    draw_metaball_warp_frame();
    std::vector<uint8_t> expect(768);
    for (int i = 0; i < 768; ++i) {
        const int c = i % 64;
        expect[i] = uint8_t(c + (((256 - 101) * (63 - c)) >> 8));
    }
    EXPECT_EQ(dac_raw_all(), expect);
    stage18_ramp = 256;  // faded in: the palette is no longer written
    std::vector<uint8_t> before = dac_raw_all();
    draw_metaball_warp_frame();
    EXPECT_EQ(dac_raw_all(), before);
}

}  // namespace
