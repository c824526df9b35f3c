// The kit's timer service: calls when the accumulated PIT counts reach the period,
// the excess carried, on the same timeline as the player's rows, in every clock mode.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "musickit/kit.h"
#include "musickit/kit_offline.h"
#include "show/clock.h"
#include "support/virtual_pc.h"
#include "support/xm_fixture.h"
#include "vpc/clock.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

using namespace tarni;
using tarni_test::make_pattern;
using tarni_test::write_xm;
using tarni_test::xm_song;

namespace {

constexpr uint64_t ms = 1000000;
constexpr uint64_t minute = 60000 * ms;
constexpr uint64_t pit = 1193182;

// A wait of the show in real time, in which the timer context runs when there is no
// sound device.
void show_waits_ms(uint64_t n) {
    vpc::wait_until_ns(vpc::now_ns() + n * ms);
}

std::vector<uint64_t> g_calls_a, g_calls_b;
void timer_a() {
    g_calls_a.push_back(kit_timeline_sample());
}
void timer_b() {
    g_calls_b.push_back(kit_timeline_sample());
}
void self_removing() {
    g_calls_a.push_back(kit_timeline_sample());
    if (g_calls_a.size() == 3) kit_remove_timer(self_removing);
}

class KitTimer : public ::testing::Test {
  protected:
    void SetUp() override {
        kit_init();
        g_calls_a.clear();
        g_calls_b.clear();
        xm_song s;
        s.patterns.push_back(make_pattern(64, 4));
        bytes = write_xm(s);
    }
    void TearDown() override {
        for (auto cb : {timer_a, timer_b, self_removing, sync_clock}) kit_remove_timer(cb);
        kit_stop();
        kit_free_module(module);
        kit_set_row_observer(nullptr);
    }
    void start(kit_format format = {}) {
        module = kit_load_module_from_memory(bytes.data(), bytes.size(), "timer.xm");
        ASSERT_NE(module, nullptr);
        kit_start_offline(module, format);
    }
    std::vector<uint8_t> bytes;
    kit_module* module = nullptr;
};

// 17045 counts: 4200 calls in a minute at every rate, call k on the sample of
// k * 17045 counts (rounded down), whatever the steps of the advance.
TEST_F(KitTimer, SeventyHertzOverASimulatedMinute) {
    for (int rate : {22050, 44100, 48000}) {
        for (uint64_t step : {minute, 1 * ms, 14 * ms + 285714}) {
            g_calls_a.clear();
            start({rate, true, true});
            kit_add_timer(timer_a, 17045);
            for (uint64_t t = 0; t < minute; t += step) kit_advance_to_ns(t);
            kit_advance_to_ns(minute);
            ASSERT_EQ(g_calls_a.size(), 4200u) << rate << " " << step;
            for (uint64_t k = 1; k <= 4200; ++k)
                ASSERT_EQ(g_calls_a[k - 1], k * 17045 * uint64_t(rate) / pit) << k;
            kit_remove_timer(timer_a);
            kit_stop();
            kit_free_module(module);
            module = nullptr;
        }
    }
}

TEST_F(KitTimer, TwoTimersInterleaveInTimeOrder) {
    start();
    std::vector<char> order;
    static std::vector<char>* log;
    log = &order;
    void (*a)() = [] { log->push_back('a'); };
    void (*b)() = [] { log->push_back('b'); };
    kit_add_timer(a, 3000);
    kit_add_timer(b, 4000);
    kit_advance_to_ns(uint64_t(12001) * 1000000000 / pit);  // just past 12000 counts
    // a at 3000, 6000, 9000, 12000; b at 4000, 8000, 12000 (a was added first)
    EXPECT_EQ(std::string(order.begin(), order.end()), "ababaab");
    kit_remove_timer(a);
    kit_remove_timer(b);
}

TEST_F(KitTimer, PeriodCountsFromTheMomentOfAdding) {
    start();
    kit_advance_to_ns(500 * ms);
    kit_add_timer(timer_a, 11932);  // about 10 ms
    kit_advance_to_ns(525 * ms);
    ASSERT_EQ(g_calls_a.size(), 2u);
    EXPECT_EQ(g_calls_a[0], 22050 + 11932 * 44100 / pit);
    kit_remove_timer(timer_a);
    kit_advance_to_ns(1000 * ms);
    EXPECT_EQ(g_calls_a.size(), 2u);
}

TEST_F(KitTimer, ACallbackMayRemoveItself) {
    start();
    kit_add_timer(self_removing, 1000);
    kit_add_timer(timer_b, 1000);
    kit_advance_to_ns(100 * ms);
    EXPECT_EQ(g_calls_a.size(), 3u);
    EXPECT_EQ(g_calls_b.size(), 119u);  // 100 ms = 119318 counts
}

TEST_F(KitTimer, PeriodZeroIsTheLongestCount) {
    start();
    kit_add_timer(timer_a, 0);
    kit_advance_to_ns(1000 * ms);
    EXPECT_EQ(g_calls_a.size(), pit / 65536);
}

TEST_F(KitTimer, TimerAddedBeforeStartCountsFromTheStart) {
    kit_add_timer(timer_a, 17045);
    start();
    kit_advance_to_ns(1000 * ms);
    EXPECT_EQ(g_calls_a.size(), 70u);
}

// Rows and timer calls in one order: a timer call due on the same sample as a row
// comes after it; every row is seen by the first tick at or after it.
TEST_F(KitTimer, RowsAndTicksShareOneTimeline) {
    start();
    struct entry {
        char kind;
        uint64_t sample;
    };
    static std::vector<entry> log;
    log.clear();
    kit_set_row_observer([](const kit_row_event& e) { log.push_back({'r', e.sample}); });
    void (*tick)() = [] { log.push_back({'t', kit_timeline_sample()}); };
    kit_add_timer(tick, 17045);
    kit_advance_to_ns(10000 * ms);
    uint64_t last = 0;
    for (const entry& e : log) {
        EXPECT_GE(e.sample, last);
        last = e.sample;
    }
    kit_remove_timer(tick);
}

// The platform's virtual clock drives the kit through its time-advance hook.
TEST_F(KitTimer, PlatformVirtualClockDrivesTheTimeline) {
    tarni_test::reset_virtual_pc();
    vpc::mutable_options().render_out = "unused";  // --render: no menu, no device
    kit_setup_screen();
    vpc::mutable_options().render_out.clear();
    EXPECT_EQ(kit_error, kit_ok);
    EXPECT_STREQ(kit_device_name, "Offline render");
    module = kit_load_module_from_memory(bytes.data(), bytes.size(), "timer.xm");
    ASSERT_NE(module, nullptr);
    kit_start_module(module);
    ASSERT_EQ(kit_error, kit_ok);
    reset_clock_values();
    kit_add_timer(sync_clock, 17045);
    tarni_test::advance_ns(1000 * ms);
    EXPECT_EQ(tick_count, 70);
    tarni_test::advance_ns(1000 * ms);
    EXPECT_EQ(tick_count, 140);
    kit_remove_timer(sync_clock);
    kit_stop();
    tarni_test::advance_ns(1000 * ms);  // the hook is gone
    EXPECT_EQ(tick_count, 140);
    vpc::use_virtual_clock(false);
}

// No sound: the player and the timer run on wall-clock time, on the show's thread
// while it waits (as offline); nothing runs while it does not wait.
TEST_F(KitTimer, NoSoundRunsOnTheWallClock) {
    vpc::use_virtual_clock(false);
    vpc::mutable_options().device = "none";
    kit_setup_screen();
    EXPECT_EQ(kit_error, kit_ok);
    EXPECT_STREQ(kit_device_name, "No sound");
    module = kit_load_module_from_memory(bytes.data(), bytes.size(), "timer.xm");
    ASSERT_NE(module, nullptr);
    static std::atomic<int> rows_seen;
    rows_seen = 0;
    kit_set_row_observer([](const kit_row_event&) { ++rows_seen; });
    kit_start_module(module);
    ASSERT_EQ(kit_error, kit_ok);
    reset_clock_values();
    kit_add_timer(sync_clock, 17045);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(tick_count, 0);  // no wait of the show yet
    show_waits_ms(100);
    kit_pause(true);
    const int32_t frozen = tick_count;
    show_waits_ms(100);
    EXPECT_EQ(tick_count, frozen);
    kit_pause(false);
    show_waits_ms(200);
    kit_remove_timer(sync_clock);
    const int32_t ticks = tick_count;
    EXPECT_GT(ticks, frozen);
    EXPECT_GE(ticks, 10);  // about 28; loose bounds for a loaded machine
    EXPECT_LE(ticks, 40);
    EXPECT_GE(rows_seen.load(), 1);
    show_waits_ms(50);
    EXPECT_EQ(tick_count, ticks);  // removed: no more calls
    kit_stop();
    vpc::mutable_options().device.clear();
}

TEST_F(KitTimer, UnknownDeviceOptionIsAnError) {
    vpc::mutable_options().device = "soundblaster";
    testing::internal::CaptureStderr();
    kit_setup_screen();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tarni: unknown sound device \"soundblaster\"\n");
    EXPECT_EQ(kit_error, kit_error_device);
    EXPECT_EQ(kit_exit_status(kit_error), 1);
    vpc::mutable_options().device.clear();
}

}  // namespace

// Sound device: SDL's dummy driver consumes the audio in real time; the timeline
// follows what it has played.
TEST_F(KitTimer, SoundDeviceTimelineFollowsThePlayedAudio) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    vpc::use_virtual_clock(false);
    vpc::mutable_options().device = "sdl";
    kit_setup_screen();
    vpc::mutable_options().device.clear();
    if (kit_error != kit_ok) GTEST_SKIP() << "no SDL dummy audio driver";
    EXPECT_STREQ(std::string(kit_device_name).substr(0, 11).c_str(), "SDL audio: ");
    module = kit_load_module_from_memory(bytes.data(), bytes.size(), "timer.xm");
    ASSERT_NE(module, nullptr);
    static std::atomic<int> rows_seen;
    rows_seen = 0;
    kit_set_row_observer([](const kit_row_event&) { ++rows_seen; });
    kit_start_module(module);
    ASSERT_EQ(kit_error, kit_ok);
    reset_clock_values();
    kit_add_timer(sync_clock, 17045);
    show_waits_ms(400);
    kit_remove_timer(sync_clock);
    const int32_t ticks = tick_count;
    EXPECT_GE(ticks, 10);  // about 28, less the device latency
    EXPECT_LE(ticks, 40);
    EXPECT_GE(rows_seen.load(), 1);
    kit_stop();
    kit_stop();
}

// A silent run ahead in virtual time, then the same timeline in real time: rows and
// ticks carry on from the sample reached, nothing skipped or repeated.
TEST_F(KitTimer, VirtualRunContinuesInRealTime) {
    tarni_test::reset_virtual_pc();
    vpc::mutable_options().device = "none";
    kit_setup_screen();
    vpc::mutable_options().device.clear();
    ASSERT_EQ(kit_error, kit_ok);
    module = kit_load_module_from_memory(bytes.data(), bytes.size(), "timer.xm");
    ASSERT_NE(module, nullptr);
    static std::mutex lock;
    static std::vector<uint64_t> row_samples;
    row_samples.clear();
    kit_set_row_observer([](const kit_row_event& e) {
        std::lock_guard<std::mutex> g(lock);
        row_samples.push_back(e.sample);
    });
    kit_start_module(module);
    ASSERT_EQ(kit_error, kit_ok);
    reset_clock_values();
    kit_add_timer(sync_clock, 17045);
    tarni_test::advance_ns(1000 * ms);
    EXPECT_EQ(tick_count, 70);
    vpc::use_virtual_clock(false);
    kit_continue_in_real_time();
    show_waits_ms(400);
    kit_remove_timer(sync_clock);
    kit_stop();
    EXPECT_GE(tick_count, 80);
    EXPECT_LE(tick_count, 110);
    std::lock_guard<std::mutex> g(lock);
    ASSERT_GE(row_samples.size(), 10u);  // 1.2 s or more at 0.12 s a row
    for (size_t i = 0; i < row_samples.size(); ++i) EXPECT_EQ(row_samples[i], i * 5292);
}

// Offline A/V lockstep: a part-like loop (test the counter, wait for the retrace)
// reacts to a cue on the first refresh that starts at or after the clock tick that
// consumed it, and that tick is the first at or after the row's first audio sample.
TEST_F(KitTimer, CueReachesThePartLoopOnTheNextRefresh) {
    xm_song s;
    s.patterns.push_back(make_pattern(32, 4));
    s.patterns[0].at(10, 2) = {0, 0, 0, 32, 0x00};  // row 10: 1.2 s
    bytes = write_xm(s);
    tarni_test::reset_virtual_pc();
    vpc::mutable_options().device = "none";
    kit_setup_screen();
    vpc::mutable_options().device.clear();
    module = kit_load_module_from_memory(bytes.data(), bytes.size(), "av.xm");
    ASSERT_NE(module, nullptr);
    kit_start_module(module);
    reset_clock_values();
    kit_add_timer(sync_clock, 17045);
    while (cue0_count == 0 && vpc::now_ns() < 3000 * ms) vpc::wait_vertical_retrace();
    ASSERT_EQ(cue0_count, 1);
    const uint64_t seen_ns = vpc::now_ns();
    const uint64_t row_ns = 1200 * ms;
    const uint64_t tick = 85;  // 84 * 17045 counts fall just before 1.2 s
    const uint64_t tick_ns = (tick * 17045 * 1000000000 + pit - 1) / pit;
    ASSERT_LT((tick - 1) * 17045 * 1000000000 / pit, row_ns);
    EXPECT_EQ(tick_count, int32_t(tick));  // the loop reacted before the next tick
    const uint64_t refresh_ns = 800ull * 449 * 40000 / 1007;  // 14.268 ms
    EXPECT_GE(seen_ns, tick_ns);
    EXPECT_LT(seen_ns - tick_ns, refresh_ns + 1);
    EXPECT_LT(seen_ns - row_ns, refresh_ns + 17045ull * 1000000000 / pit + 1);
    kit_remove_timer(sync_clock);
    kit_stop();
    vpc::use_virtual_clock(false);
}

// The same hand-over onto a sound device (SDL's dummy driver): the device starts at
// the first sample not yet handed on, so rows keep their places.
TEST_F(KitTimer, VirtualRunContinuesOnTheSoundDevice) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    tarni_test::reset_virtual_pc();
    vpc::mutable_options().device = "sdl";
    kit_setup_screen();
    vpc::mutable_options().device.clear();
    if (kit_error != kit_ok) GTEST_SKIP() << "no SDL dummy audio driver";
    module = kit_load_module_from_memory(bytes.data(), bytes.size(), "timer.xm");
    ASSERT_NE(module, nullptr);
    static std::mutex lock;
    static std::vector<uint64_t> row_samples;
    row_samples.clear();
    kit_set_row_observer([](const kit_row_event& e) {
        std::lock_guard<std::mutex> g(lock);
        row_samples.push_back(e.sample);
    });
    kit_start_module(module);
    ASSERT_EQ(kit_error, kit_ok);
    reset_clock_values();
    kit_add_timer(sync_clock, 17045);
    tarni_test::advance_ns(1000 * ms + 7 * ms);
    EXPECT_EQ(tick_count, 70);
    vpc::use_virtual_clock(false);
    kit_continue_in_real_time();
    // Without a picture the device buffers about 190 ms, which is heard first.
    show_waits_ms(500);
    kit_pause(true);
    show_waits_ms(50);
    const int32_t frozen = tick_count;
    show_waits_ms(100);
    EXPECT_EQ(tick_count, frozen);
    kit_pause(false);
    kit_remove_timer(sync_clock);
    kit_stop();
    EXPECT_GE(frozen, 75);
    EXPECT_LE(frozen, 110);
    std::lock_guard<std::mutex> g(lock);
    ASSERT_GE(row_samples.size(), 10u);
    for (size_t i = 0; i < row_samples.size(); ++i) EXPECT_EQ(row_samples[i], i * 5292);
}
