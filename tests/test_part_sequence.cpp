// The whole timeline of fifteen parts on a scripted sync clock, with the tiny data set.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "data/pictures.h"
#include "data/tables.h"
#include "display/palette.h"
#include "effects2d_script.h"
#include "engine3d/model.h"
#include "musickit/kit_offline.h"
#include "scenes/flares.h"
#include "show/clock.h"
#include "show/part_sequence.h"
#include "show/startup.h"
#include "show/state.h"
#include "support/data_fixture.h"
#include "support/xm_fixture.h"
#include "vpc/internal.h"
#include "vpc/vpc.h"

using namespace tarni;
using fx2d_test::clock_script;
using fx2d_test::sync_event;

namespace {

// What the screen and DAC looked like on the tick before a sync event.
struct snapshot {
    int32_t cue0, cue1, cue2, cue7;
    vpc::video_mode mode;
    uint64_t changes;  // visible changes (frames, palette writes) since the last event
    std::vector<uint8_t> dac;
};

std::vector<uint8_t> dac_raw_all() {
    std::vector<uint8_t> d(768);
    for (int i = 0; i < 256; ++i) vpc::dac_raw(i, &d[3 * i]);
    return d;
}

std::vector<uint8_t> mapped(const uint8_t* p, int (*f)(int, int)) {
    std::vector<uint8_t> out(768);
    for (int i = 0; i < 768; ++i) out[i] = uint8_t(f(i % 3, p[i]));
    return out;
}

class part_sequence_test : public ::testing::Test {
  protected:
    void SetUp() override {
        tarni_test::reset_virtual_pc();
        static const std::string dir = tarni_test::write_data_set(
            tarni_test::make_data_set(), tarni_test::make_temp_dir("part_sequence"));
        vpc::set_data_dir(dir);
        free_pictures();
        load_show_data(false);
        build_mix_tables();
        std::memcpy(lp4_palette, large_pictures[4].palette, 768);
        std::memcpy(lp6_palette, large_pictures[6].palette, 768);
    }
    void TearDown() override {
        clock_script::stop();
        free_pictures();
        free_flare_blobs();
        vpc::set_data_dir(".");
    }

    // The show's sync events, one every `gap` ticks, with longer gaps where a part
    // needs time to show its fades.
    static std::vector<sync_event> timeline() {
        std::vector<sync_event> ev;
        int64_t t = 1;
        auto add = [&](uint8_t v, int64_t gap = 12) {
            ev.push_back({t, v});
            t += gap;
        };
        add(0), add(1), add(1), add(0);           // logo one: stage 1, sync-1 twice, stage 2
        add(1), add(1), add(1);                   // logo two: sync-1 three to five
        for (int s = 3; s <= 12; ++s) add(0);     // picture sprites: stages 3..12
        add(0, 140), add(0), add(0, 260);         // explosion: stages 13..15
        for (int k = 1; k <= 7; ++k) add(2, 20);  // plasma section: sync-2 one to seven
        add(0), add(0);                           // first still: stages 16, 17
        add(0, 140), add(0);                      // metaballs: stages 18, 19
        add(0), add(0), add(0);                   // flare tunnel: 20..22
        add(0), add(0);                           // second still: 23, 24
        add(5), add(0), add(5), add(0);           // object part: 25, 26
        add(0);                                   // ellipsoid: 27
        add(5), add(0), add(0);                   // bump-mapped objects: 28, 29
        add(7), add(7, 100), add(0);              // warped tunnel: sync-7 twice, stage 30
        add(0), add(0), add(0), add(0);           // closing still: 31..34
        return ev;
    }

    // Runs the sequence; Escape is forced at tick `limit`, so a part that never ends
    // fails the test instead of hanging it.
    void run(std::vector<sync_event> ev, std::function<void(int64_t)> extra = nullptr,
             int64_t limit = 4000) {
        events_ = ev;
        snapshots_.clear();
        size_t next = 0;
        uint64_t last_gen = vpc::detail::visible_generation();
        clock_script::start(ev, [&, extra, limit](int64_t n) {
            if (extra) extra(n);
            if (n == limit) vpc::request_quit();
            while (next < events_.size() && events_[next].tick <= n) ++next;
            if (next < events_.size() && events_[next].tick == n + 1) {
                const uint64_t g = vpc::detail::visible_generation();
                snapshots_.push_back({cue0_count, cue1_count, cue2_count, cue7_count,
                                      vpc::current_mode(), g - last_gen, dac_raw_all()});
                last_gen = g;
            }
        });
        run_part_sequence();
        clock_script::stop();
        ASSERT_LT(clock_script::ticks(), limit) << "the sequence did not reach its end";
    }
    // The snapshot taken just before the first event that follows the state where
    // cue0 = stage and cue2 = events2 (or any cue2 when events2 < 0).
    const snapshot* at(int32_t stage, int32_t events2 = -1, int32_t events7 = -1) const {
        const snapshot* found = nullptr;
        for (const auto& s : snapshots_)
            if (s.cue0 == stage && (events2 < 0 || s.cue2 == events2) &&
                (events7 < 0 || s.cue7 == events7))
                found = &s;
        return found;
    }

    std::vector<sync_event> events_;
    std::vector<snapshot> snapshots_;
    uint8_t lp4_palette[768], lp6_palette[768];
};

TEST_F(part_sequence_test, every_part_runs_in_its_stage_with_its_palette) {
    run(timeline());
    EXPECT_EQ(cue0_count, 34);
    EXPECT_EQ(quit_requested, 0);
    EXPECT_EQ(vpc::current_mode(), vpc::video_mode::vesa101) << "the closing part stays in VESA";

    // Frame loops draw in every stage they own; the two still waits show one picture.
    for (int stage : {3, 4, 8, 11, 14, 17, 18, 19, 20, 21, 24, 25, 26, 27, 28, 29, 30, 31, 33}) {
        const snapshot* s = at(stage);
        ASSERT_NE(s, nullptr) << "stage " << stage;
        EXPECT_GT(s->changes, 3u) << "stage " << stage;
    }
    for (int stage : {16, 23}) {
        ASSERT_NE(at(stage), nullptr);
        EXPECT_EQ(at(stage)->mode, vpc::video_mode::vesa101) << "stage " << stage;
        EXPECT_EQ(at(stage)->changes, 0u) << "stage " << stage;
    }
    for (int stage : {1, 2, 5, 12, 13, 17, 18, 19, 21, 24, 26, 27, 29})
        EXPECT_EQ(at(stage)->mode, vpc::video_mode::mode13) << "stage " << stage;
    for (int stage : {30, 31, 32, 33}) EXPECT_EQ(at(stage)->mode, vpc::video_mode::vesa101);

    // Plasma section: faded in to level 255 (the last level written), the sprite
    // palette at sync-2 four, the full rainbow again at sync-2 six.
    ASSERT_NE(at(15, 0), nullptr);
    EXPECT_EQ(at(15, 0)->mode, vpc::video_mode::mode13);
    EXPECT_EQ(at(15, 0)->dac, mapped(saved_palette, [](int, int v) { return (v * 255) >> 8; }));
    ASSERT_NE(at(15, 4), nullptr);
    EXPECT_EQ(at(15, 4)->dac,
              std::vector<uint8_t>(sprite_pictures[28].palette, sprite_pictures[28].palette + 768));
    EXPECT_EQ(at(15, 6)->dac, std::vector<uint8_t>(saved_palette, saved_palette + 768));
    EXPECT_EQ(saved_palette[3 * 20], 60) << "the saved palette is the rainbow";
    EXPECT_EQ(saved_palette[3 * 20 + 1], 16);
    // Stage 17: a grey ramp 0..255 in the 8-bit DAC.
    std::vector<uint8_t> grey(768);
    for (int i = 0; i < 768; ++i) grey[i] = uint8_t(i / 3);
    EXPECT_EQ(at(17)->dac, grey);
    // Stage 18, faded in: picture 4's palette through the heat ramp.
    auto heat = [](const uint8_t* p) {
        std::vector<uint8_t> h(p, p + 768);
        heat_ramp(h.data(), false);
        return h;
    };
    EXPECT_EQ(at(18)->dac, heat(lp4_palette));
    EXPECT_EQ(std::vector<uint8_t>(large_pictures[4].palette, large_pictures[4].palette + 768),
              heat(lp4_palette));
    // Stage 19: picture 6 without blue; stage 26: red and green halved.
    EXPECT_EQ(at(19)->dac, mapped(lp6_palette, [](int c, int v) { return c == 2 ? 0 : v; }));
    EXPECT_EQ(at(26)->dac, mapped(lp6_palette, [](int c, int v) { return c < 2 ? v >> 1 : v; }));
    // Stages 27, 28: the object palette, colour 255 white.
    std::vector<uint8_t> objects(object_palette, object_palette + 768);
    objects[765] = objects[766] = objects[767] = 63;
    EXPECT_EQ(at(27)->dac, objects);
    // Stage 29: the heat ramp of picture 6, then black 100 ticks after sync-7 two.
    EXPECT_EQ(at(29, -1, 1)->dac, heat(lp6_palette));
    EXPECT_EQ(at(29, -1, 2)->dac, std::vector<uint8_t>(768, 0));
}

TEST_F(part_sequence_test, escape_in_any_part_reaches_the_end_of_the_sequence) {
    const auto ev = timeline();
    // One press in each part: a few ticks after the event that starts it.
    const std::map<int, size_t> part_start_event = {
        {1, 0},  {2, 4},   {3, 7},   {4, 16},  {5, 19},  {6, 26},  {7, 28}, {8, 29},
        {9, 30}, {10, 33}, {11, 35}, {12, 39}, {13, 40}, {14, 43}, {15, 46}};
    for (const auto& [part, index] : part_start_event) {
        SetUp();
        const int64_t press = ev[index].tick + 5;
        run(ev, [press](int64_t n) {
            if (n == press) vpc::key_event(1);
        });
        EXPECT_EQ(quit_requested, 1) << "part " << part;
        // Only the remaining parts' set-ups run: a few presents and mode changes.
        EXPECT_LE(clock_script::ticks(), press + 20) << "part " << part;
        TearDown();
    }
}

// The whole road of the sync events: W commands in a module, the music kit's player,
// sync_byte, the sync clock on the kit's timer, and the parts' end conditions.
TEST_F(part_sequence_test, a_module_drives_the_sequence_to_its_end) {
    tarni_test::xm_song song;
    song.patterns.push_back(tarni_test::make_pattern(128, 4));
    int row = 0;
    for (const sync_event& e : timeline()) {
        song.patterns[0].at(row, 1) = {0, 0, 0, 32, e.value};
        row += 2;  // 0.24 s, about 17 ticks, apart
    }
    const std::vector<uint8_t> bytes = tarni_test::write_xm(song);
    kit_init();
    kit_module* module = kit_load_module_from_memory(bytes.data(), bytes.size(), "road.xm");
    ASSERT_NE(module, nullptr);
    kit_start_module(module);
    ASSERT_EQ(kit_error, 0u);
    static int32_t calls;
    calls = 0;
    void (*limit)() = [] {
        if (++calls == 4000) vpc::request_quit();
    };
    kit_add_timer(sync_clock, 17045);
    kit_add_timer(limit, 17045);
    run_part_sequence();
    kit_remove_timer(limit);
    kit_remove_timer(sync_clock);
    kit_stop();
    kit_free_module(module);
    EXPECT_EQ(quit_requested, 0);
    EXPECT_EQ(cue0_count, 34);
    EXPECT_EQ(cue1_count, 5);
    EXPECT_EQ(cue2_count, 7);
    EXPECT_EQ(cue5_count, 3);
    EXPECT_EQ(cue7_count, 2);
    EXPECT_LT(calls, 1000);
}

}  // namespace
