// The kit playing modules in virtual time: row events as the player plays them,
// sync values reaching the clock, instruments, silent sync effects, damaged modules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "musickit/kit.h"
#include "musickit/kit_offline.h"
#include "show/clock.h"
#include "support/xm_fixture.h"

using namespace tarni;
using tarni_test::make_pattern;
using tarni_test::write_xm;
using tarni_test::xm_song;

namespace {

constexpr uint64_t ms = 1000000;

// A kit session on the manual virtual timeline; records every row the player plays.
class KitPlay : public ::testing::Test {
  protected:
    void SetUp() override {
        kit_init();
        reset_clock_values();
        for (shared_u8& c : channel_instrument) c = 0;
        kit_set_row_observer([this](const kit_row_event& e) { rows.push_back(e); });
    }
    void TearDown() override {
        kit_remove_timer(sync_clock);
        kit_stop();
        kit_free_module(module);
        kit_set_row_observer(nullptr);
        kit_set_audio_observer(nullptr);
    }
    // Loads and starts the bytes; false when the kit refused them.
    bool play(const std::vector<uint8_t>& bytes, kit_format format = {}) {
        module = kit_load_module_from_memory(bytes.data(), bytes.size(), "test.xm");
        if (!module) return false;
        kit_start_offline(module, format);
        return kit_error == kit_ok;
    }
    // The (pattern, row) pairs played so far.
    std::vector<std::pair<int, int>> played() const {
        std::vector<std::pair<int, int>> out;
        for (const kit_row_event& e : rows) out.emplace_back(e.pattern, e.row);
        return out;
    }

    kit_module* module = nullptr;
    std::vector<kit_row_event> rows;
};

// Speed 6 at 125 BPM and 44100 Hz: 882 samples a tick, 5292 a row (0.12 s).
TEST_F(KitPlay, RowsStartAtTheirFirstTickSample) {
    xm_song s;
    s.patterns.push_back(make_pattern(8, 4));
    ASSERT_TRUE(play(write_xm(s)));
    kit_advance_to_ns(1000 * ms);
    ASSERT_GE(rows.size(), 8u);
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(rows[size_t(r)].row, r);
        EXPECT_EQ(rows[size_t(r)].sample, uint64_t(r) * 5292);
        EXPECT_EQ(rows[size_t(r)].time_ns, uint64_t(r) * 120 * ms);
    }
    EXPECT_EQ(rows[8].row, 0);  // the module loops
}

TEST_F(KitPlay, SyncValueReachesTheClockOnTheNextTick) {
    xm_song s;
    s.patterns.push_back(make_pattern(16, 4));
    s.patterns[0].at(10, 1) = {0, 0, 0, 32, 0x00};  // row 10 at exactly 1.2 s
    ASSERT_TRUE(play(write_xm(s)));
    sync_byte = 255;
    static int32_t stage_tick;
    stage_tick = -1;
    void (*clock)() = [] {
        sync_clock();
        if (cue0_count == 1 && stage_tick < 0) stage_tick = tick_count;
    };
    kit_add_timer(clock, 17045);
    kit_advance_to_ns(1199 * ms);
    EXPECT_EQ(stage_tick, -1);
    EXPECT_EQ(sync_byte, 255);
    kit_advance_to_ns(1200 * ms);  // the row has played, the clock has not seen it yet
    EXPECT_EQ(sync_byte, 0);
    kit_advance_to_ns(1300 * ms);
    // Tick 84 falls at 1.19998 s, before the row; tick 85 at 1.21427 s sees it.
    EXPECT_EQ(stage_tick, 85);
    EXPECT_EQ(sync_byte, 255);
    kit_remove_timer(clock);
}

TEST_F(KitPlay, HighestChannelWinsAndInstrumentsPersist) {
    xm_song s;
    s.channels = 5;
    s.instruments = 30;
    s.patterns.push_back(make_pattern(4, 5));
    auto& p = s.patterns[0];
    p.at(0, 0) = {49, 28, 0, 32, 0x03};
    p.at(0, 2) = {49, 30, 0, 14, 0xF6};
    p.at(0, 4) = {49, 5, 0, 0, 0};
    p.at(1, 1) = {0, 12, 0, 0, 0};
    p.at(2, 3) = {49, 11, 0, 32, 0x07};
    ASSERT_TRUE(play(write_xm(s)));
    kit_advance_to_ns(0);
    EXPECT_EQ(sync_byte, 6);
    const uint8_t after_row0[4] = {28, 0, 30, 0};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(channel_instrument[c], after_row0[c]);
    kit_advance_to_ns(250 * ms);  // rows 1 and 2
    EXPECT_EQ(sync_byte, 7);
    const uint8_t after_row2[4] = {28, 12, 30, 11};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(channel_instrument[c], after_row2[c]);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].sync, 6);
    EXPECT_EQ(rows[1].sync, -1);
}

TEST_F(KitPlay, BreaksJumpsAndLoopsFollowThePlayer) {
    xm_song s;
    s.speed = 1;
    for (int i = 0; i < 3; ++i) s.patterns.push_back(make_pattern(8, 4));
    s.order = {0, 1, 2};
    s.patterns[0].at(1, 0) = {0, 0, 0, 13, 0x05};  // D05: break to row 5 of order 1
    s.patterns[1].at(5, 0) = {0, 0, 0, 14, 0x60};  // E60: loop start
    s.patterns[1].at(5, 1) = {0, 0, 0, 32, 0x01};  // W01, heard on every pass
    s.patterns[1].at(6, 0) = {0, 0, 0, 14, 0x62};  // E62: two more passes
    s.patterns[1].at(7, 0) = {0, 0, 0, 11, 0x00};  // B00: back to order 0
    ASSERT_TRUE(play(write_xm(s)));
    sync_byte = 255;
    static int cue1;
    cue1 = 0;
    void (*poll)() = [] {
        if (sync_byte == 1) {
            sync_byte = 255;
            ++cue1;
        }
    };
    kit_add_timer(poll, 1);       // polls far more often than rows change
    kit_advance_to_ns(179 * ms);  // 9 ticks of 20 ms, one row each
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {0, 1}, {1, 5}, {1, 6}, {1, 5},
                                                       {1, 6}, {1, 5}, {1, 6}, {1, 7}};
    EXPECT_EQ(played(), expected);
    EXPECT_EQ(cue1, 3);
    kit_advance_to_ns(180 * ms);
    EXPECT_EQ(played().back(), std::make_pair(0, 0));
    kit_remove_timer(poll);
}

TEST_F(KitPlay, PatternDelayFiresTheRowOnce) {
    xm_song s;
    s.speed = 2;
    s.patterns.push_back(make_pattern(4, 4));
    s.patterns[0].at(1, 0) = {0, 0, 0, 14, 0xE3};  // the row lasts 4 times as long
    s.patterns[0].at(1, 1) = {0, 0, 0, 32, 0x02};
    ASSERT_TRUE(play(write_xm(s)));
    kit_advance_to_ns(20 * 11 * ms);  // row 0 (2 ticks), row 1 (8 ticks), row 2 starts
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].sync, 2);
    EXPECT_EQ(rows[2].row, 2);
    EXPECT_EQ(rows[2].sample, 10u * 882);
}

// The sync effect must make no sound: the audio with W equals the audio without it,
// while the same parameter as a plain arpeggio changes it.
TEST_F(KitPlay, SyncEffectsMakeNoSound) {
    auto render = [this](uint8_t effect, uint8_t param) {
        xm_song s;
        s.patterns.push_back(make_pattern(4, 4));
        s.patterns[0].at(0, 0) = {49, 1, 0, effect, param};
        s.patterns[0].at(1, 0) = {0, 0, 0, effect, param};
        std::vector<int16_t> audio;
        kit_set_audio_observer([&](const int16_t* data, size_t frames) {
            audio.insert(audio.end(), data, data + frames * 2);
        });
        EXPECT_TRUE(play(write_xm(s)));
        kit_advance_to_ns(300 * ms);
        kit_stop();
        kit_free_module(module);
        module = nullptr;
        kit_set_audio_observer(nullptr);
        return audio;
    };
    const auto plain = render(0, 0);
    ASSERT_EQ(plain.size(), size_t(44100 * 3 / 10) * 2);
    bool sound = false;
    for (int16_t v : plain) sound = sound || v != 0;
    EXPECT_TRUE(sound);
    EXPECT_EQ(render(32, 0x37), plain);
    EXPECT_EQ(render(14, 0xF7), plain);
    EXPECT_NE(render(0, 0x37), plain);
}

TEST_F(KitPlay, OutputFormats) {
    xm_song s;
    s.patterns.push_back(make_pattern(4, 4));
    s.patterns[0].at(0, 0) = {49, 1, 0, 0, 0};
    struct format_case {
        kit_format format;
        size_t values_in_100ms;
    };
    const format_case cases[] = {
        {{22050, false, false}, 2205}, {{48000, true, true}, 9600}, {{44100, false, true}, 4410}};
    for (const format_case& c : cases) {
        size_t values = 0;
        kit_set_audio_observer(
            [&](const int16_t*, size_t frames) { values += frames * (c.format.stereo ? 2 : 1); });
        ASSERT_TRUE(play(write_xm(s), c.format));
        kit_advance_to_ns(100 * ms);
        EXPECT_EQ(values, c.values_in_100ms);
        EXPECT_EQ(kit_timeline_sample(), uint64_t(c.format.rate / 10));
        kit_stop();
        kit_free_module(module);
        module = nullptr;
    }
}

// Damaged modules: every truncation and a set of bad counts either play (the player
// reads them) or give a kit error naming the file; never a crash.
TEST_F(KitPlay, DamagedModulesPlayOrFailCleanly) {
    xm_song s;
    s.patterns.push_back(make_pattern(8, 4));
    s.patterns.push_back(make_pattern(8, 4));
    s.order = {0, 1};
    s.patterns[0].at(0, 0) = {49, 1, 0, 32, 0x04};
    s.patterns[1].at(0, 0) = {49, 2, 0, 0, 0};
    const auto full = write_xm(s);
    int played_count = 0, refused = 0;
    auto attempt = [&](const std::vector<uint8_t>& b, const std::string& what) {
        rows.clear();
        if (play(b)) {
            kit_advance_to_ns(200 * ms);
            EXPECT_FALSE(rows.empty()) << what;
            ++played_count;
        } else {
            EXPECT_EQ(kit_error, kit_error_module) << what;
            EXPECT_EQ(module, nullptr) << what;
            ++refused;
        }
        kit_stop();
        kit_free_module(module);
        module = nullptr;
    };
    for (size_t n = 0; n < full.size(); n += 3)
        attempt(std::vector<uint8_t>(full.begin(), full.begin() + long(n)),
                "cut " + std::to_string(n));
    const size_t p0 = tarni_test::xm_first_pattern_offset;
    const std::pair<size_t, std::vector<uint8_t>> patches[] = {{68, {0, 0}},
                                                               {68, {200, 0}},
                                                               {70, {0x2C, 0x01}},
                                                               {64, {0xFF, 0x00}},
                                                               {60, {0xFF, 0xFF, 0xFF, 0x7F}},
                                                               {p0, {0xFF, 0xFF, 0xFF, 0xFF}},
                                                               {p0 + 5, {0, 0}},
                                                               {p0 + 5, {0xE8, 0x03}},
                                                               {p0 + 7, {0xFF, 0xFF}},
                                                               {72, {0xFF, 0x00}}};
    for (const auto& [offset, bytes] : patches) {
        std::vector<uint8_t> b = full;
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(offset));
        attempt(b, "patch at " + std::to_string(offset));
    }
    EXPECT_GT(played_count, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(KitPlay, RefusedModuleMessageNamesTheFile) {
    const std::string junk = "This is not a module at all, just some text.";
    EXPECT_FALSE(play(std::vector<uint8_t>(junk.begin(), junk.end())));
    EXPECT_EQ(kit_error, kit_error_module);
    testing::internal::CaptureStderr();
    kit_print_error(kit_error);
    kit_print_error(kit_error);  // printed once
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "tarni: test.xm: not an XM module (no \"Extended Module\" header)\n");
}

TEST_F(KitPlay, MissingFileMessage) {
    module = kit_load_module(0x02020202, 0, "/nonexistent-dir/tarni.XM");
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(kit_error, kit_error_module);
    testing::internal::CaptureStderr();
    kit_print_error(kit_error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tarni: /nonexistent-dir/tarni.XM: cannot open: No such file or directory\n");
}

TEST_F(KitPlay, LoadsFromAFile) {
    xm_song s;
    s.patterns.push_back(make_pattern(4, 4));
    s.patterns[0].at(0, 0) = {0, 0, 0, 32, 0x05};
    const auto bytes = write_xm(s);
    const std::string path = testing::TempDir() + "kit_test_" + std::to_string(::getpid()) + ".XM";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    module = kit_load_module(0x02020202, 0, path.c_str());
    ASSERT_NE(module, nullptr);
    kit_start_offline(module, {});
    kit_advance_to_ns(0);
    EXPECT_EQ(sync_byte, 5);
    std::remove(path.c_str());
}

// Stop, free and remove in any state, twice, with or without a module.
TEST_F(KitPlay, ShutDownCallsAreSafeInAnyState) {
    kit_stop();
    kit_free_module(nullptr);
    kit_remove_timer(sync_clock);
    xm_song s;
    s.patterns.push_back(make_pattern(4, 4));
    ASSERT_TRUE(play(write_xm(s)));
    kit_add_timer(sync_clock, 17045);
    kit_advance_to_ns(100 * ms);
    kit_remove_timer(sync_clock);
    kit_remove_timer(sync_clock);
    kit_stop();
    kit_stop();
    kit_free_module(module);
    kit_free_module(module);  // a freed handle is ignored
    module = nullptr;
    kit_advance_to_ns(200 * ms);  // nothing plays: nothing happens
    kit_start_module(nullptr);
    EXPECT_EQ(kit_error, kit_error_state);
}

}  // namespace

// The show's restart: a module parked and loaded again from the same file replays the
// ticks its player played and plays on from where it stood, giving exactly a fresh
// start's rows and sound; a changed file, or another format, starts afresh.
TEST_F(KitPlay, ParkedModuleReplaysWhatItPlayedAndPlaysOn) {
    xm_song s;
    s.patterns.push_back(make_pattern(8, 4));
    s.patterns.push_back(make_pattern(8, 4));
    s.order = {0, 1};
    s.patterns[0].at(0, 0) = {49, 1, 0, 0, 0};
    s.patterns[0].at(3, 1) = {56, 2, 0, 32, 0x03};
    s.patterns[1].at(2, 0) = {44, 2, 0, 0, 0};
    const std::string path = testing::TempDir() + "kit_park_" + std::to_string(::getpid()) + ".XM";
    auto write = [&](const xm_song& song) {
        const auto bytes = write_xm(song);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    struct heard {
        std::vector<int16_t> audio;
        std::vector<std::pair<int, int>> rows;
        uint64_t first_sample = 0;
    };
    // Loads the file, plays it to `until_ms`, then parks it (or stops and frees it).
    auto run = [&](uint64_t until_ms, bool park, kit_format format = {}) {
        heard h;
        rows.clear();
        kit_set_audio_observer([&](const int16_t* data, size_t frames) {
            h.audio.insert(h.audio.end(), data, data + frames * (format.stereo ? 2 : 1));
        });
        module = kit_load_module(0x02020202, 0, path.c_str());
        EXPECT_NE(module, nullptr);
        kit_start_offline(module, format);
        kit_advance_to_ns(until_ms * ms);
        h.rows = played();
        h.first_sample = rows.empty() ? 0 : rows.front().sample;
        if (park) {
            kit_park_module(module);
        } else {
            kit_stop();
            kit_free_module(module);
        }
        module = nullptr;
        kit_set_audio_observer(nullptr);
        return h;
    };
    write(s);
    kit_record_ticks(true);
    const heard fresh = run(2500, false);
    run(900, true);  // the player stands about a second in
    const heard replayed = run(2500, true);
    EXPECT_EQ(replayed.audio, fresh.audio);
    EXPECT_EQ(replayed.rows, fresh.rows);
    const heard again = run(2500, true);  // all of it from the record this time
    EXPECT_EQ(again.audio, fresh.audio);
    const kit_format mono{22050, false, false};
    const heard other_format = run(1000, true, mono);
    kit_free_parked_module();
    EXPECT_EQ(other_format.audio, run(1000, false, mono).audio);

    s.patterns[1].at(2, 0) = {40, 1, 0, 0, 0};
    run(900, true);
    write(s);
    const heard changed = run(2500, true);
    EXPECT_NE(changed.audio, fresh.audio);
    kit_free_parked_module();
    EXPECT_EQ(changed.audio, run(2500, false).audio);
    kit_free_parked_module();
    kit_record_ticks(false);
    std::remove(path.c_str());
}
