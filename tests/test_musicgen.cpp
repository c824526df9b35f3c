// The generated soundtrack, tarni.XM: played through the music kit with the show's
// sync clock in virtual time, it must cut the show as the cue sheet says and give
// every part the time it needs; it is byte-for-byte reproducible; an independent
// player reads it with the same length.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "../tools/musicgen/stage_plan.h"
#include "dsp.h"
#include "instruments.h"
#include "musickit/kit.h"
#include "musickit/kit_offline.h"
#include "show/clock.h"
#include "xm_writer.h"

using namespace tarni;

namespace {

const std::string module_path = std::string(TARNI_BINARY_DIR) + "/data/tarni.XM";
const std::string generator = std::string(TARNI_BINARY_DIR) + "/tools/musicgen/tarni-musicgen";

// The checksum the generator prints for the module; a change in the music changes it.
constexpr const char* pinned_crc = "crc32 65d65789";

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Runs a command; its standard output and exit status.
std::pair<std::string, int> run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {"", -1};
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int status = pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// One consumed sync event, at the clock tick that consumed it.
struct seen_event {
    int tick;
    int value;
};

std::vector<seen_event> g_events;
std::array<int32_t, 8> g_last{};

int32_t counter(int v) {
    switch (v) {
        case 0:
            return cue0_count;
        case 1:
            return cue1_count;
        case 2:
            return cue2_count;
        case 3:
            return cue3_count;
        case 5:
            return cue5_count;
        case 7:
            return cue7_count;
        default:
            return 0;
    }
}

// The show's clock, watched: every counter step is one consumed event.
void watched_clock() {
    sync_clock();
    for (int v : {0, 1, 2, 3, 5, 7}) {
        const int32_t c = counter(v);
        if (c != g_last[size_t(v)]) g_events.push_back({tick_count, v});
        g_last[size_t(v)] = c;
    }
}

// Plays the module once, silently, to just past the show's end; shared by the tests.
struct playthrough {
    bool loaded = false;
    std::vector<seen_event> events;
    std::vector<kit_row_event> rows;
    int32_t final_stage = 0;
};

const playthrough& play_module() {
    static playthrough p = [] {
        playthrough r;
        const std::vector<uint8_t> bytes = read_file(module_path);
        if (bytes.empty()) return r;
        kit_init();
        reset_clock_values();
        sync_byte = 255;
        g_events.clear();
        g_last.fill(0);
        kit_module* m = kit_load_module_from_memory(bytes.data(), bytes.size(), "tarni.XM");
        if (!m) return r;
        kit_set_row_observer([&r](const kit_row_event& e) { r.rows.push_back(e); });
        kit_start_offline(m, kit_format{});
        kit_add_timer(watched_clock, 17045);
        const uint64_t end_ticks = uint64_t(musicgen::show_end_tick) + 70;
        kit_advance_to_ns(end_ticks * 1000000000ull / 70);
        kit_remove_timer(watched_clock);
        kit_set_row_observer(nullptr);
        kit_stop();
        kit_free_module(m);
        r.loaded = true;
        r.events = g_events;
        r.final_stage = cue0_count;
        return r;
    }();
    return p;
}

class Soundtrack : public ::testing::Test {
  protected:
    void SetUp() override {
        const playthrough& p = play_module();
        ASSERT_TRUE(p.loaded) << module_path
                              << ": missing or refused (build the tarni_soundtrack target)";
        events = &p.events;
    }
    // Tick of the n-th (from 1) event of value v, or -1.
    int tick_of(int value, int n) const {
        int k = 0;
        for (const seen_event& e : *events)
            if (e.value == value && ++k == n) return e.tick;
        return -1;
    }
    int stage_start(int s) const { return s == 0 ? 0 : tick_of(0, s); }
    int stage_length(int s) const { return stage_start(s + 1) - stage_start(s); }
    // Number of events of value v inside [from, to).
    int count_between(int value, int from, int to) const {
        int k = 0;
        for (const seen_event& e : *events)
            if (e.value == value && e.tick >= from && e.tick < to) ++k;
        return k;
    }
    const std::vector<seen_event>* events = nullptr;
};

TEST_F(Soundtrack, EverySyncEventComesInPlanOrderOnItsTick) {
    const auto plan = musicgen::sync_events();
    ASSERT_EQ(events->size(), plan.size());
    for (size_t i = 0; i < plan.size(); ++i) {
        const int row = plan[i].bar * musicgen::rows_per_bar + plan[i].row;
        EXPECT_EQ((*events)[i].value, plan[i].value) << "event " << i;
        // The clock consumes the value at its first tick after the row starts.
        EXPECT_NEAR((*events)[i].tick, row * musicgen::ticks_per_row + 1, 1) << "event " << i;
    }
    EXPECT_EQ(play_module().final_stage, 34);
}

TEST_F(Soundtrack, LogoPhasesGetTheirDesignedDurations) {
    EXPECT_GT(stage_start(1), 0);
    EXPECT_LE(stage_start(1), 5 * 70) << "stage 0 is a short intro";
    EXPECT_GE(tick_of(1, 1) - stage_start(1), 150);  // first logo unfolds
    EXPECT_GE(stage_start(2) - tick_of(1, 2), 78);   // and folds
    EXPECT_GT(tick_of(1, 2), tick_of(1, 1));
    EXPECT_GE(tick_of(1, 3) - stage_start(2), 117);  // second logo unfolds
    EXPECT_GT(tick_of(1, 4), tick_of(1, 3));
    EXPECT_GE(tick_of(1, 5) - tick_of(1, 4), 156);  // and folds
    EXPECT_LT(tick_of(1, 5), stage_start(3));
    EXPECT_EQ(count_between(1, 0, 1 << 30), 5);
}

TEST_F(Soundtrack, SpriteMeltsAndExplosionHaveTime) {
    // A melt starts up to 100 ticks into its stage (stage 11's count from stage 10) and
    // fades a picture of colours up to 191 by at least one step a frame.
    EXPECT_GE(stage_length(5), 100 + 192);
    EXPECT_GE(stage_length(8), 100 + 192);
    EXPECT_GE(stage_length(10) + stage_length(11), 100 + 192);
    for (int s = 3; s <= 11; ++s) EXPECT_GE(stage_length(s), 70) << "stage " << s;
    EXPECT_GE(stage_length(12), 128 + 64) << "the explosion's fade-in takes 128 ticks";
    EXPECT_GE(stage_length(14), 2 * 70);
}

TEST_F(Soundtrack, PlasmaSectionFollowsItsCues) {
    const int s15 = stage_start(15), s16 = stage_start(16);
    EXPECT_GE(tick_of(2, 1) - s15, 256) << "the fade-in needs 256 ticks";
    EXPECT_GE(tick_of(2, 2) - tick_of(2, 1), 140) << "the fade-out needs 140 ticks";
    EXPECT_EQ(count_between(2, s15, s16), 7);
    EXPECT_EQ(count_between(2, 0, s15), 0);
    EXPECT_EQ(count_between(2, s16, 1 << 30), 0) << "a W02 after the plasma resets the scroll";
    for (int n = 2; n <= 7; ++n) EXPECT_GE(tick_of(2, n) - tick_of(2, n - 1), 64) << n;
    EXPECT_LT(tick_of(2, 7), s16);
    // Remap on at counts 1, 2, 4, 6; the section ends with it off.
    EXPECT_EQ(count_between(3, s15, s16), 7);
    EXPECT_EQ(count_between(3, 0, 1 << 30), 7);
}

TEST_F(Soundtrack, PlasmaInstrumentsAreShortAccents) {
    // While the plasma plays, an accent instrument stays current on its channel for at
    // most half a beat before another instrument plays there.
    const int s15_row = musicgen::stage_start_row(15), s16_row = musicgen::stage_start_row(16);
    struct watch {
        int channel;
        uint8_t instrument;
    };
    const watch watches[] = {{0, 28}, {2, 28}, {1, 12}, {2, 30}, {3, 11}};
    std::array<uint8_t, 4> current{};
    std::map<int, int> since;  // watch index -> row at which it became current
    int accents = 0;
    for (const kit_row_event& e : play_module().rows) {
        const int row = e.position * musicgen::rows_per_bar + e.row;
        for (int c = 0; c < 4; ++c)
            if (e.instrument[c]) current[size_t(c)] = e.instrument[c];
        if (row == s15_row) {
            for (const watch& w : watches) {
                EXPECT_NE(current[size_t(w.channel)], w.instrument)
                    << "instrument " << int(w.instrument) << " current when the plasma starts";
            }
        }
        if (row < s15_row || row >= s16_row) continue;
        for (size_t i = 0; i < std::size(watches); ++i) {
            const bool on = current[size_t(watches[i].channel)] == watches[i].instrument;
            if (on && !since.count(int(i))) {
                since[int(i)] = row;
                ++accents;
            }
            if (!on) since.erase(int(i));
            if (on) {
                EXPECT_LE(row - since[int(i)], 4)
                    << "instrument " << int(watches[i].instrument) << " on channel "
                    << watches[i].channel << " held from row " << since[int(i)];
            }
        }
    }
    EXPECT_GE(accents, 20);
}

TEST_F(Soundtrack, ThreeDimensionalPartsGetTheirTime) {
    EXPECT_GE(stage_start(22) - stage_start(19), 1772 + 118) << "the view must turn fully up";
    EXPECT_GE(stage_start(21) - stage_start(19), 788) << "the flares move before stage 21";
    EXPECT_GE(count_between(5, stage_start(24), stage_start(26)), 3);
    EXPECT_GE(count_between(5, stage_start(27), stage_start(29)), 3);
    EXPECT_EQ(count_between(5, 0, 1 << 30), 6);
    EXPECT_GE(stage_length(26), 5 * 70);
}

TEST_F(Soundtrack, WarpedTunnelEndsInTime) {
    const int w1 = tick_of(7, 1), w2 = tick_of(7, 2), s30 = stage_start(30);
    EXPECT_EQ(count_between(7, 0, 1 << 30), 2);
    EXPECT_GT(w1, stage_start(29));
    EXPECT_GE(s30 - w2, 90) << "the fade to black takes 86 ticks";
    EXPECT_LE(s30 - w1, 4 * 70) << "the flares must stay within 32 units";
}

TEST_F(Soundtrack, FinaleLetsTheCreditsFinish) {
    // The scroll moves a row a tick from stage 31 and stops after credit_scroll_rows.
    EXPECT_GE(stage_length(31), musicgen::credit_scroll_rows);
    EXPECT_EQ(musicgen::credit_scroll_rows,
              datagen::credit_rows() + (datagen::credit_heights[20] >> 1) + 1085 - 242);
    EXPECT_GE(stage_length(30), 128) << "the background fades in over 128 ticks";
    EXPECT_GE(stage_length(32), 210);
    EXPECT_GE(stage_length(33), 180);
    EXPECT_GE(stage_start(34), 4 * 60 * 70);
    EXPECT_LE(stage_start(34), 6 * 60 * 70);
}

TEST(SoundtrackGenerator, SameBytesEveryRunWithThePinnedChecksum) {
    const std::string a = testing::TempDir() + "musicgen_a_" + std::to_string(::getpid()) + ".xm";
    const std::string b = testing::TempDir() + "musicgen_b_" + std::to_string(::getpid()) + ".xm";
    const auto [out_a, status_a] = run("'" + generator + "' --out '" + a + "'");
    ASSERT_EQ(status_a, 0) << generator << " failed (build the tarni-musicgen target)";
    const auto [out_b, status_b] = run("'" + generator + "' --out '" + b + "'");
    ASSERT_EQ(status_b, 0);
    const std::vector<uint8_t> bytes = read_file(a);
    ASSERT_GT(bytes.size(), 100000u);
    EXPECT_EQ(bytes, read_file(b));
    EXPECT_NE(out_a.find(pinned_crc), std::string::npos) << out_a;
    EXPECT_EQ(bytes, read_file(module_path)) << "the built data/tarni.XM is out of date";
    std::remove(a.c_str());
    std::remove(b.c_str());
}

// The module's layout as a tracker sees it: version, channels, instruments, and sync
// commands alone on their channel (no note, instrument or volume beside them), so
// another player, which does not know them, plays nothing different.
TEST(SoundtrackGenerator, SyncCommandsStandAloneInAStandardModule) {
    const std::vector<uint8_t> m = read_file(module_path);
    ASSERT_GT(m.size(), 336u) << module_path;
    auto u16 = [&](size_t at) { return unsigned(m[at]) | unsigned(m[at + 1]) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    ASSERT_EQ(std::string(m.begin(), m.begin() + 17), "Extended Module: ");
    EXPECT_EQ(u16(58), 0x0104u);
    const unsigned channels = u16(68), patterns = u16(70), instruments = u16(72);
    EXPECT_GE(channels, 8u);
    EXPECT_GE(instruments, 30u);
    std::vector<int> sync_cells(patterns, 0);
    int other_sync = 0, crowded = 0;
    size_t at = 60 + u32(60);
    for (unsigned p = 0; p < patterns; ++p) {
        ASSERT_LE(at + 9, m.size());
        const unsigned rows = u16(at + 5), packed = u16(at + 7);
        size_t q = at + u32(at), end = q + packed;
        ASSERT_LE(end, m.size());
        for (unsigned cell = 0; cell < rows * channels; ++cell) {
            ASSERT_LT(q, end) << "pattern " << p;
            uint8_t f[5] = {0, 0, 0, 0, 0};
            uint8_t mask = 0x1F;
            if (m[q] & 0x80) mask = m[q++] & 0x1F;
            for (int k = 0; k < 5; ++k)
                if (mask & (1 << k)) f[k] = m[q++];
            const bool sync = f[3] == 32 || (f[3] == 14 && (f[4] & 0xF0) == 0xF0);
            if (!sync) continue;
            if (cell % channels != channels - 1) ++other_sync;
            if (f[0] || f[1] || f[2]) ++crowded;
            ++sync_cells[p];
        }
        at = end;
    }
    int played = 0;  // patterns repeat: count the commands as the order list plays them
    for (unsigned i = 0; i < u16(64); ++i) played += sync_cells.at(m[80 + i]);
    EXPECT_EQ(played, musicgen::sync_event_count);
    EXPECT_EQ(other_sync, 0) << "sync commands outside the last channel";
    EXPECT_EQ(crowded, 0) << "sync commands next to a note, instrument or volume";
}

TEST(SoundtrackGenerator, CommandLineErrors) {
    EXPECT_EQ(run("'" + generator + "' --help").second, 0);
    EXPECT_EQ(run("'" + generator + "' 2>/dev/null").second, 2);
    EXPECT_EQ(run("'" + generator + "' --bogus 2>/dev/null").second, 2);
    EXPECT_EQ(run("'" + generator + "' --out 2>/dev/null").second, 2);
    const auto [out, status] = run("'" + generator + "' --out /nonexistent-dir/x.xm 2>&1");
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("/nonexistent-dir/x.xm"), std::string::npos) << out;
}

TEST(SoundtrackGenerator, IndependentPlayerAgreesOnTheLength) {
    if (run("command -v openmpt123 >/dev/null 2>&1").second != 0)
        GTEST_SKIP() << "openmpt123 is not installed";
    const auto [out, status] = run("openmpt123 --info '" + module_path + "' 2>&1");
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("FastTracker 2"), std::string::npos) << out;
    const size_t at = out.find("Duration...: ");
    ASSERT_NE(at, std::string::npos) << out;
    int minutes = 0;
    double seconds = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + at + 13, "%d:%lf", &minutes, &seconds), 2) << out;
    const double played = minutes * 60 + seconds;
    // Every pattern is a bar of 128 ticks at 70 ticks a second.
    const double expected = musicgen::module_bars * double(musicgen::ticks_per_bar) / 70.0;
    EXPECT_NEAR(played, expected, expected * 0.01) << out;
}

// ---------------------------------------------------------------- the writer

musicgen::xm_module tiny_module() {
    musicgen::xm_module m;
    m.name = "tiny";
    m.channels = 2;
    m.speed = 8;
    m.bpm = 175;
    musicgen::xm_pattern p;
    p.rows = 2;
    p.cells.resize(4);
    p.cells[0] = {49, 1, 0x50, 0, 0};   // note, instrument, volume
    p.cells[1] = {0, 0, 0, 32, 7};      // W07 alone
    p.cells[3] = {97, 2, 0x20, 8, 64};  // all five fields
    m.patterns.push_back(p);
    m.order = {0, 0};
    musicgen::xm_instrument ins;
    ins.name = "one";
    ins.sample.data = {0, 100, -100, 32767, -32768};
    ins.sample.loop_start = 1;
    ins.sample.loop_length = 3;
    ins.volume_envelope = {{0, 0}, {4, 64}, {10, 32}};
    ins.sustain_point = 1;
    m.instruments.push_back(ins);
    m.instruments.push_back(musicgen::xm_instrument{});
    return m;
}

TEST(SoundtrackWriter, HeaderPatternsAndSamplesInTheXmLayout) {
    const std::vector<uint8_t> b = musicgen::write_xm(tiny_module());
    auto u16 = [&](size_t at) { return unsigned(b[at]) | unsigned(b[at + 1]) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    EXPECT_EQ(std::string(b.begin(), b.begin() + 17), "Extended Module: ");
    EXPECT_EQ(b[37], 0x1A);
    EXPECT_EQ(u16(58), 0x0104u);
    EXPECT_EQ(u32(60), 276u);
    EXPECT_EQ(u16(64), 2u);  // song length
    EXPECT_EQ(u16(68), 2u);  // channels
    EXPECT_EQ(u16(70), 1u);  // patterns
    EXPECT_EQ(u16(72), 2u);  // instruments
    EXPECT_EQ(u16(74), 1u);  // linear frequencies
    EXPECT_EQ(u16(76), 8u);
    EXPECT_EQ(u16(78), 175u);
    const size_t pat = 336;
    EXPECT_EQ(u32(pat), 9u);
    EXPECT_EQ(u16(pat + 5), 2u);
    const std::vector<uint8_t> packed(b.begin() + pat + 9, b.begin() + pat + 9 + u16(pat + 7));
    const std::vector<uint8_t> want = {0x87, 49, 1,    0x50,       // note, instrument, volume
                                       0x98, 32, 7,                // effect and parameter
                                       0x80,                       // empty
                                       97,   2,  0x20, 8,    64};  // every field: no mask byte
    EXPECT_EQ(packed, want);
    // First instrument: 263-byte header, envelope, then the sample header and the
    // delta-coded 16-bit data (lengths in bytes).
    const size_t ins = pat + 9 + packed.size();
    EXPECT_EQ(u32(ins), 263u);
    EXPECT_EQ(u16(ins + 27), 1u);       // one sample
    EXPECT_EQ(u16(ins + 129 + 4), 4u);  // second envelope point: tick 4
    EXPECT_EQ(u16(ins + 129 + 6), 64u);
    EXPECT_EQ(b[ins + 225], 3);  // envelope points
    EXPECT_EQ(b[ins + 227], 1);  // sustain point
    EXPECT_EQ(b[ins + 233], 3);  // envelope on, with sustain
    const size_t smp = ins + 263;
    EXPECT_EQ(u32(smp), 10u);
    EXPECT_EQ(u32(smp + 4), 2u);
    EXPECT_EQ(u32(smp + 8), 6u);
    EXPECT_EQ(b[smp + 14], 0x11);  // forward loop, 16-bit
    const size_t data = smp + 40;
    const int16_t deltas[5] = {0, 100, -200, int16_t(32767 + 100), 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(int16_t(u16(data + 2 * size_t(i))), deltas[i]) << "sample " << i;
    EXPECT_EQ(data + 10, b.size() - (263 + 40));  // the empty second instrument follows
}

TEST(SoundtrackWriter, RefusesWhatTheFormatCannotHold) {
    struct bad_case {
        const char* what;
        void (*spoil)(musicgen::xm_module&);
    };
    const bad_case cases[] = {
        {"channel count", [](musicgen::xm_module& m) { m.channels = 3; }},
        {"missing pattern", [](musicgen::xm_module& m) { m.order.push_back(1); }},
        {"order list", [](musicgen::xm_module& m) { m.order.clear(); }},
        {"12 points",
         [](musicgen::xm_module& m) {
             m.instruments[0].volume_envelope.resize(13, {0, 0});
         }},
        {"loop past", [](musicgen::xm_module& m) { m.instruments[0].sample.loop_length = 9; }},
        {"cell count", [](musicgen::xm_module& m) { m.patterns[0].cells.pop_back(); }},
        {"speed or BPM", [](musicgen::xm_module& m) { m.bpm = 300; }},
    };
    for (const bad_case& c : cases) {
        musicgen::xm_module m = tiny_module();
        c.spoil(m);
        try {
            musicgen::write_xm(m);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
        }
    }
}

TEST(SoundtrackWriter, Crc32CheckValue) {
    const std::string s = "123456789";
    EXPECT_EQ(musicgen::crc32(std::vector<uint8_t>(s.begin(), s.end())), 0xCBF43926u);
}

// ---------------------------------------------------------------- synthesis

TEST(SoundtrackSynthesis, OwnMathsIsAccurate) {
    for (double x : {-7.0, -1.0, 0.0, 0.5, 1.0, 3.0, 10.0, 100.0}) {
        EXPECT_NEAR(musicgen::dsin(x), std::sin(x), 1e-12) << x;
        EXPECT_NEAR(musicgen::dcos(x), std::cos(x), 1e-12) << x;
    }
    for (double x : {-30.0, -1.0, 0.0, 0.7, 5.0, 40.0})
        EXPECT_NEAR(musicgen::dexp(x) / std::exp(x), 1.0, 1e-13) << x;
    for (double x : {1e-6, 0.3, 1.0, 2.0, 1000.0})
        EXPECT_NEAR(musicgen::dlog(x), std::log(x), 1e-12) << x;
    EXPECT_EQ(musicgen::dexp(0), 1.0);
    EXPECT_EQ(musicgen::dtanh(50), 1.0);
}

TEST(SoundtrackSynthesis, TonalSamplesAreInTune) {
    // A 128-sample period at the player's C-4 rate (relative note 24, finetune 2) is a
    // C of 261.63 Hz within a cent; a 256-sample period at relative note 36 the same.
    const double c4 = 261.6256;
    const double f128 = musicgen::sample_rate_for(24, 2) / 128;
    const double f256 = musicgen::sample_rate_for(36, 2) / 256;
    EXPECT_NEAR(1200 * std::log2(f128 / c4), 0, 1.0);
    EXPECT_NEAR(1200 * std::log2(f256 / c4), 0, 1.0);
}

TEST(SoundtrackSynthesis, InstrumentBankIsCompleteAndPlayable) {
    const std::vector<musicgen::xm_instrument> bank = musicgen::build_instruments();
    ASSERT_EQ(bank.size(), size_t(musicgen::instrument_count));
    EXPECT_GE(bank.size(), 30u);
    for (size_t i = 0; i < bank.size(); ++i) {
        const musicgen::xm_instrument& ins = bank[i];
        SCOPED_TRACE("instrument " + std::to_string(i + 1) + " " + ins.name);
        EXPECT_FALSE(ins.name.empty());
        ASSERT_GT(ins.sample.data.size(), 100u);
        EXPECT_LE(uint64_t(ins.sample.loop_start) + ins.sample.loop_length, ins.sample.data.size());
        int peak = 0;
        for (int16_t v : ins.sample.data) peak = std::max(peak, std::abs(int(v)));
        EXPECT_GT(peak, 8000);
        EXPECT_LE(peak, 31200) << "headroom below full scale";
        if (ins.sample.loop_length == 0) {
            // A one-shot ends in silence, so it never stops with a click.
            const auto& d = ins.sample.data;
            EXPECT_LT(std::abs(int(d.back())), 300);
        }
        if (!ins.volume_envelope.empty()) {
            EXPECT_LE(ins.volume_envelope.size(), 12u);
            for (size_t k = 1; k < ins.volume_envelope.size(); ++k)
                EXPECT_GT(ins.volume_envelope[k].tick, ins.volume_envelope[k - 1].tick);
        }
    }
    EXPECT_EQ(bank[musicgen::ins_punch - 1].name, "punch kick");
    EXPECT_EQ(bank[musicgen::ins_rim - 1].name, "rim flam");
    EXPECT_EQ(bank[musicgen::ins_laser - 1].name, "laser");
    EXPECT_EQ(bank[musicgen::ins_ride - 1].name, "ride accent");
}

}  // namespace
