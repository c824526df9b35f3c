// The display routines over the virtual PC: block ops, DAC ports, retrace and pacing,
// modes, palette operations.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "display/display.h"
#include "display/palette.h"
#include "show/state.h"
#include "support/virtual_pc.h"
#include "vpc/clock.h"
#include "vpc/internal.h"
#include "vpc/vpc.h"

using namespace tarni;

namespace {

// Every test starts from a reset virtual PC, so expected refresh numbers can count from 0 and no
// test sees the DAC, mode or key state another one left behind.
class Display : public ::testing::Test {
  protected:
    void SetUp() override { tarni_test::reset_virtual_pc(); }
};

// Gives the components as the DAC stores them, unlike vpc::dac_rgb8, which scales a 6-bit value to
// 8 bits.
std::array<uint8_t, 3> dac_entry(int i) {
    std::array<uint8_t, 3> e;
    vpc::dac_raw(i, e.data());
    return e;
}

// Lets virtual time pass until refresh k - 1 has been taken.
void wait_until_refresh(uint64_t k) {
    // k must be at least 1, because k - 1 is unsigned and 0 would wrap. For example, k = 9 returns
    // once refreshes 0 to 8 have been sampled, which is nine observations.
    vpc::wait_until_ns(vpc::detail::refresh_sample_ns(k - 1));
}

// A fixed palette with every component in 0..63, as a 6-bit DAC needs. Component 3, for example,
// is 21 + 1 = 22.
std::vector<uint8_t> test_palette() {
    std::vector<uint8_t> p(768);
    for (int i = 0; i < 768; ++i) p[i] = uint8_t((i * 7 + i / 3) % 64);
    return p;
}

}  // namespace

TEST_F(Display, BlockOpsRoundCountDownToWholeWords) {
    // The counts lie on and around multiples of four, plus the full 64000-byte frame and one byte
    // less, which rounds down to 63996.
    for (int n : {0, 1, 3, 4, 5, 7, 8, 63999, 64000}) {
        // Four bytes more than the largest count, so a write past the end changes a fill byte and
        // not foreign memory.
        std::vector<uint8_t> buf(64004, 0xAA), src(64004, 0x55);
        clear_block(n, buf.data());
        // Dropping the low two bits gives the bytes really touched: 3 becomes 0, 7 becomes 4 and 8
        // stays 8.
        size_t done = size_t(n) & ~size_t(3);
        for (size_t i = 0; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], i < done ? 0 : 0xAA) << n << " " << i;
        std::fill(buf.begin(), buf.end(), 0xAA);
        copy_block(n, src.data(), buf.data());
        for (size_t i = 0; i < buf.size(); ++i) ASSERT_EQ(buf[i], i < done ? 0x55 : 0xAA) << n;
    }
    std::vector<uint8_t> f(64001, 9);
    clear_frame(f.data());
    EXPECT_EQ(f[63999], 0);
    EXPECT_EQ(f[64000], 9);
}

TEST_F(Display, DacIndicesAdvanceEveryThirdByte) {
    dac_write_start(254);
    for (uint8_t v : {1, 2, 3, 4, 5, 6, 7, 8, 9}) dac_write_byte(v);  // 254, 255, wraps to 0
    EXPECT_EQ(dac_entry(254), (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(dac_entry(255), (std::array<uint8_t, 3>{4, 5, 6}));
    EXPECT_EQ(dac_entry(0), (std::array<uint8_t, 3>{7, 8, 9}));
    // The read index advances like the write index, so six reads from 255 give entry 255 and then
    // entry 0.
    dac_read_start(255);
    std::vector<uint8_t> got;
    for (int i = 0; i < 6; ++i) got.push_back(dac_read_byte());
    EXPECT_EQ(got, (std::vector<uint8_t>{4, 5, 6, 7, 8, 9}));
}

TEST_F(Display, DacColoursConvertExactly) {
    // 6-bit v shows as round(v * 255 / 63); an 8-bit DAC shows the byte itself.
    for (int v = 0; v < 64; ++v) {
        // The index must be set again for each value, since the three writes below move it on to
        // entry 11.
        dac_write_start(10);
        dac_write_byte(uint8_t(v));
        dac_write_byte(uint8_t(v));
        dac_write_byte(uint8_t(v));
        uint8_t rgb[3];
        vpc::dac_rgb8(10, rgb);
        // The rounding in integers: doubling and adding 63 before dividing by 126 adds one half.
        // For v = 33 that is 16893 / 126 = 134.
        ASSERT_EQ(rgb[0], uint8_t((v * 255 * 2 + 63) / 126)) << v;
    }
    set_dac_8bit();
    dac_write_start(10);
    for (int i = 0; i < 3; ++i) dac_write_byte(200);
    uint8_t rgb[3];
    vpc::dac_rgb8(10, rgb);
    EXPECT_EQ(rgb[0], 200);
    set_dac_6bit();
    dac_write_start(10);
    dac_write_byte(200);  // a 6-bit DAC keeps the low six bits
    EXPECT_EQ(dac_entry(10)[0], 200 & 63);
}

TEST_F(Display, ModeSetClearsScreenAndResetsDac) {
    // Screen and DAC first get nonzero contents, otherwise the zeros checked after the mode set
    // would prove nothing.
    std::vector<uint8_t> frame(64000, 7);
    present_frame(frame.data());
    dac_write_start(0);
    for (int i = 0; i < 3; ++i) dac_write_byte(50);
    set_bios_mode(0x13);
    EXPECT_EQ(dac_entry(0), (std::array<uint8_t, 3>{0, 0, 0}));
    std::vector<uint8_t> idx(64000);
    uint8_t pal[768];
    vpc::visible_indexed(idx.data(), pal);
    EXPECT_EQ(std::count(idx.begin(), idx.end(), 0), 64000);
}

TEST_F(Display, PaletteWriteChangesTheVisibleFrameWithoutAPresent) {
    std::vector<uint8_t> frame(64000, 5);
    wait_vretrace();
    present_frame(frame.data());
    // The hash must depend on colours as well as indices: the DAC write below leaves every pixel
    // at index 5 and still has to change it.
    uint64_t before = tarni_test::visible_hash();
    dac_write_start(5);
    for (int i = 0; i < 3; ++i) dac_write_byte(33);
    EXPECT_NE(tarni_test::visible_hash(), before);
    uint8_t rgb[3];
    std::vector<uint8_t> img(64000 * 3);
    vpc::visible_rgb(img.data());
    vpc::dac_rgb8(33 /*unused*/, rgb);
    EXPECT_EQ(img[0], (33 * 255 * 2 + 63) / 126);
}

TEST_F(Display, RetraceWaitAlwaysReachesTheNextRefresh) {
    wait_vretrace();
    uint64_t t1 = vpc::now_ns();
    EXPECT_EQ(t1, vpc::detail::refresh_start_ns(1));
    wait_vretrace();  // called exactly at a retrace start: waits a whole period
    uint64_t t2 = vpc::now_ns();
    EXPECT_EQ(t2, vpc::detail::refresh_start_ns(2));
    // 70.086 Hz: 800 x 449 clocks of 25.175 MHz.
    EXPECT_NEAR(double(t2 - t1), 1e9 * 359200 / 25175000, 1.0);
    // The clock now stands 0.1 ms after the start of refresh 2. The wait must run on to refresh 3
    // and not return because a retrace has only just begun.
    tarni_test::advance_ns(100000);  // inside the retrace's refresh
    wait_vretrace();
    EXPECT_EQ(vpc::now_ns(), vpc::detail::refresh_start_ns(3));
}

// Real time: polls with no timer event in their millisecond do not sleep, but the time
// they stand for still passes before the next wait ends, so a retrace wait after them
// ends at the retrace after that time, as if each poll had slept (lower bounds only: a
// loaded machine can only make it later).
TEST_F(Display, PollsThatSkipTheirSleepStillPassTheirTime) {
    vpc::use_virtual_clock(false);
    const uint64_t ms = 1000000;
    const uint64_t t0 = vpc::now_ns();
    // No timer event is announced for the next ten seconds, so the polls below qualify for
    // skipping their sleep.
    vpc::set_timer_quiet_until_ns(t0 + 10000 * ms);
    // Thirty polls stand for 30 ms, more than two refresh periods of about 14.27 ms, so losing
    // their time would end the wait too early.
    for (int i = 0; i < 30; ++i) vpc::port_read(0x60);
    wait_vretrace();
    const uint64_t t = vpc::now_ns();
    // Both settings are put back before the checks, so real time does not carry over into what
    // runs next.
    vpc::set_timer_quiet_until_ns(0);
    vpc::use_virtual_clock(true);
    EXPECT_GE(t, t0 + 30 * ms);
    // Strictly greater, because the wait has to end at a retrace after the refresh in which the 30
    // ms run out.
    EXPECT_GT(vpc::detail::refresh_index_at(t), vpc::detail::refresh_index_at(t0 + 30 * ms));
}

// What each refresh shows: the index at pixel 0 and the red of its DAC entry.
struct shown {
    uint8_t index, red;
    bool operator==(const shown&) const = default;
};

// Lets a failed comparison print readable pairs. The casts matter, since a uint8_t would be
// streamed as a character.
std::ostream& operator<<(std::ostream& o, const shown& s) {
    return o << "{" << int(s.index) << ", " << int(s.red) << "}";
}

// Each case runs a sequence on a fresh machine while an observer notes what every refresh shows,
// and the notes are compared with the expected list. Refresh 0 is {0, 0} in all of them, the blank
// screen from before the first present.
TEST_F(Display, RefreshImagesOfPresentAndDacSequences) {
    auto present = [](uint8_t index) {
        std::vector<uint8_t> frame(64000, index);
        present_frame(frame.data());
    };
    // Sets entries first to last, both included, to a pure red. One start index is enough because
    // the DAC advances by itself after three bytes.
    auto colour = [](int first, int last, uint8_t red) {
        dac_write_start(first);
        for (int i = first; i <= last; ++i)
            for (uint8_t c : {red, uint8_t(0), uint8_t(0)}) dac_write_byte(c);
    };
    auto poll = [] { tarni_test::advance_ns(1000000); };
    struct sequence {
        const char* what;
        std::function<void()> run;
        std::vector<shown> refreshes;  // from refresh 0
    };
    const sequence cases[] = {
        {"present twice in one refresh: each frame is shown once, in order",
         [&] {
             // Frame 1 goes to refresh 1. Frame 2 comes in the same refresh and must not replace
             // it, so it appears in refresh 2. The next wait then leads to refresh 3 for frame 3,
             // which stays on screen in refresh 4.
             wait_vretrace();
             present(1);
             present(2);
             wait_vretrace();
             present(3);
         },
         {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {3, 30}}},
        {"DAC change after a present and before the retrace: the refresh shows it",
         [&] {
             // The flash colour is written 1 ms into refresh 1, well before its sample point at
             // about 7.5 ms, so that refresh shows 63. The colour written after the next retrace
             // counts from refresh 2.
             wait_vretrace();
             present(1);
             poll();
             colour(1, 1, 63);  // the white flash
             wait_vretrace();
             colour(1, 1, 10);
         },
         {{0, 0}, {1, 63}, {1, 10}, {1, 10}}},
        {"DAC change undone within the blanking after the retrace: never seen",
         [&] {
             // The white lasts for the first 0.5 ms of refresh 2. The visible scan starts 37
             // lines, about 1.18 ms, after the retrace, so 10 is back in time.
             wait_vretrace();
             present(1);
             wait_vretrace();
             colour(1, 1, 63);
             tarni_test::advance_ns(500000);
             colour(1, 1, 10);
         },
         {{0, 0}, {1, 10}, {1, 10}, {1, 10}}},
        {"present without retrace in a loop, starting past a sample point: every frame "
         "once, with the palette written for it",
         [&] {
             // The sample point lies about 7.5 ms into the refresh, so after 9 ms the first frame
             // can appear in refresh 1 at the earliest.
             tarni_test::advance_ns(9000000);  // refresh 0 has been sampled
             for (uint8_t i = 1; i <= 5; ++i) {
                 poll();
                 // All five entries change for every frame, so a palette that arrives early shows
                 // up as a wrong red. Refresh 1 gives {1, 21} only if the 22 meant for frame 2
                 // does not reach the DAC before frame 1 has been sampled.
                 colour(1, 5, uint8_t(20 + i));  // a fade over the whole palette
                 present(i);
             }
         },
         {{0, 0}, {1, 21}, {2, 22}, {3, 23}, {4, 24}, {5, 25}, {5, 25}}},
    };
    for (const sequence& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once per test, not per case, so the reset is repeated here to start each
        // sequence in refresh 0 again.
        tarni_test::reset_virtual_pc();
        colour(1, 5, 0);
        // Entry i gets red 10 * i, so an expected pair such as {2, 20} means frame 2 with its
        // initial colour.
        for (int i = 1; i <= 5; ++i) colour(i, i, uint8_t(10 * i));
        std::vector<shown> seen;
        // The observer is set after the reset and files each sample under its refresh number. A
        // refresh that was skipped would stay {0, 0} in the list and fail the comparison.
        vpc::detail::set_refresh_observer([&seen](uint64_t k) {
            const uint8_t index = vpc::video_window()[0];
            uint8_t rgb[3];
            vpc::dac_raw(index, rgb);
            seen.resize(k + 1);
            seen[k] = shown{index, rgb[0]};
        });
        c.run();
        wait_until_refresh(c.refreshes.size());
        // The observer holds a reference to seen, which ends with this loop pass, so it must be
        // removed first.
        vpc::detail::set_refresh_observer(nullptr);
        // Drops refreshes sampled beyond the expected ones, so that only the listed ones are
        // compared.
        seen.resize(c.refreshes.size());
        EXPECT_EQ(seen, c.refreshes);
    }
}

TEST_F(Display, ARefreshShowsTheStateAtTheMiddleOfItsVisibleScan) {
    // Mode 0x13: the visible scan starts 37 lines after the retrace; its middle line
    // (200 further) is the sample point. 640x480: 35 + 240 lines of 525.
    const double line_ns = 800 * 1e9 / 25175000;
    // A line lasts about 31.8 us, which puts the sample point about 7.53 ms after the retrace here
    // and about 8.74 ms in the 640x480 mode.
    EXPECT_NEAR(double(vpc::detail::refresh_sample_ns(3) - vpc::detail::refresh_start_ns(3)),
                237 * line_ns, 1.0);
    set_vesa_mode(0x101);
    // Two refreshes ahead, so the one measured starts after the mode set and has the new mode's
    // timing throughout.
    const uint64_t k = vpc::detail::refresh_index_at(vpc::now_ns()) + 2;
    EXPECT_NEAR(double(vpc::detail::refresh_sample_ns(k) - vpc::detail::refresh_start_ns(k)),
                275 * line_ns, 1.0);
}

TEST_F(Display, PresentsWithoutRetraceWaitAreShownOnePerRefresh) {
    std::vector<uint8_t> seen;
    // Samples are appended without their number, so the position in seen is the refresh number
    // only if the observer runs once for every refresh from 0 on.
    vpc::detail::set_refresh_observer(
        [&seen](uint64_t) { seen.push_back(vpc::video_window()[0]); });
    for (uint8_t i = 1; i <= 6; ++i) {
        std::vector<uint8_t> frame(64000, i);
        present_frame(frame.data());
    }
    wait_until_refresh(9);
    vpc::detail::set_refresh_observer(nullptr);
    // Frame 1 is presented at time 0, before refresh 0 is sampled, so frame i appears in refresh i
    // - 1. Refreshes 6 to 8 repeat frame 6.
    EXPECT_EQ(seen, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 6, 6, 6}));
    // After a retrace wait, the present that follows does not wait.
    std::vector<uint8_t> frame(64000, 1);
    wait_vretrace();
    uint64_t t = vpc::now_ns();
    present_frame(frame.data());
    EXPECT_EQ(vpc::now_ns(), t);
}

TEST_F(Display, VesaPictureLandsInTheLinearStore) {
    set_vesa_mode(0x101);
    std::vector<uint8_t> pic(hires_size);
    // The row term makes the pattern differ after 65536 bytes, where it adds 102 or 103, so a copy
    // that wrapped there would not match.
    for (size_t i = 0; i < pic.size(); ++i) pic[i] = uint8_t(i * 31 + i / 640);
    show_vesa_picture(pic.data());
    ASSERT_EQ(vpc::screen_width(), 640);
    std::vector<uint8_t> idx(hires_size);
    uint8_t pal[768];
    vpc::visible_indexed(idx.data(), pal);
    EXPECT_EQ(idx, pic);
}

TEST_F(Display, KeyboardPortAndQuit) {
    EXPECT_FALSE(key_escape_pressed());
    uint64_t t = vpc::now_ns();
    key_escape_pressed();
    EXPECT_EQ(vpc::now_ns() - t, 1000000u) << "a poll lets a millisecond pass";
    vpc::key_event(0x01);
    EXPECT_TRUE(key_escape_pressed());
    // The release code is the press code with bit 7 set: 0x01 becomes 0x81.
    vpc::key_event(0x81);
    EXPECT_FALSE(key_escape_pressed());
    // The key is up at this point, so the result below comes from the quit request alone. This is
    // how loops that wait for Escape also end on quit.
    vpc::request_quit();
    EXPECT_TRUE(key_escape_pressed());
}

TEST_F(Display, FadesAtTheirEdgeLevels) {
    auto p = test_palette();
    fade_to_black(256, p.data(), 0);
    EXPECT_EQ(std::vector<uint8_t>(fade_palette, fade_palette + 768), p);
    // With the last argument 1, entry 255 runs against the fade: white at level 0, black at level
    // 256, and 63 - 31 = 32 at level 128. The other entries still go to black, so the loop below
    // leaves 255 out.
    fade_to_black(0, p.data(), 1);
    for (int i = 0; i < 255; ++i) ASSERT_EQ(dac_entry(i), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(dac_entry(255), (std::array<uint8_t, 3>{63, 63, 63}));
    fade_to_black(256, p.data(), 1);
    EXPECT_EQ(dac_entry(255), (std::array<uint8_t, 3>{0, 0, 0}));
    fade_to_black(128, p.data(), 1);
    EXPECT_EQ(dac_entry(255)[0], 63 - 63 * 128 / 256);
    fade_to_white(0, p.data());
    for (int i = 0; i < 256; ++i) ASSERT_EQ(dac_entry(i), (std::array<uint8_t, 3>{63, 63, 63}));
    // Level 255 already gives the exact palette, because the remaining share of white, (63 - p) >>
    // 8, is 0 for every component.
    for (int level : {255, 256}) {
        fade_to_white(level, p.data());
        EXPECT_EQ(std::vector<uint8_t>(fade_palette, fade_palette + 768), p) << level;
    }
    fade_to_white(128, p.data());
    // Component 3 is 22, so half way to white it becomes 22 + (128 * 41 >> 8) = 42.
    EXPECT_EQ(fade_palette[3], p[3] + ((128 * (63 - p[3])) >> 8));
}

TEST_F(Display, RainbowPaletteRuns) {
    rainbow_palette();
    // The cases sit at the ends of the 16-entry runs. Each of the first three groups of 64 climbs
    // from black to its colour in steps of 4, goes on to white, and returns the same way. The last
    // group is a grey ramp in steps of 1, so entry 200 is 8.
    struct {
        int entry;
        std::array<uint8_t, 3> rgb;
    } cases[] = {
        {0, {0, 0, 0}},     {15, {60, 0, 0}},  {16, {60, 0, 0}},    {31, {60, 60, 60}},
        {32, {60, 60, 60}}, {47, {60, 0, 0}},  {48, {60, 0, 0}},    {63, {0, 0, 0}},
        {64, {0, 0, 0}},    {79, {0, 60, 0}},  {95, {60, 60, 60}},  {111, {0, 60, 0}},
        {127, {0, 0, 0}},   {143, {0, 0, 60}}, {159, {60, 60, 60}}, {175, {0, 0, 60}},
        {191, {0, 0, 0}},   {192, {0, 0, 0}},  {200, {8, 8, 8}},    {255, {63, 63, 63}},
    };
    for (auto& c : cases) EXPECT_EQ(dac_entry(c.entry), c.rgb) << c.entry;
}

TEST_F(Display, HeatRampValues) {
    // The result depends on the sum of the components: 21 + 21 + 21 and 63 + 0 + 0 both give red
    // 42. In brighter inputs red stays at 63 while green and blue rise together.
    struct {
        std::array<uint8_t, 3> in, out;
    } cases[] = {
        {{63, 63, 63}, {63, 63, 63}}, {{32, 32, 32}, {63, 0, 0}}, {{21, 21, 21}, {42, 0, 0}},
        {{0, 0, 0}, {0, 0, 0}},       {{63, 0, 0}, {42, 0, 0}},   {{40, 40, 40}, {63, 16, 16}},
    };
    std::vector<uint8_t> p(768, 0);
    for (size_t i = 0; i < std::size(cases); ++i) std::memcpy(&p[3 * i], cases[i].in.data(), 3);
    auto converted = p;
    // The DAC entries are noted first, because with false the conversion may change only the
    // array, and with true it must also write the DAC.
    std::array<uint8_t, 3> before[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i) before[i] = dac_entry(int(i));
    heat_ramp(converted.data(), false);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(converted[3 * i], cases[i].out[0]) << i;
        EXPECT_EQ(converted[3 * i + 1], cases[i].out[1]) << i;
        EXPECT_EQ(converted[3 * i + 2], cases[i].out[2]) << i;
        EXPECT_EQ(dac_entry(int(i)), before[i]) << "no DAC write";
    }
    auto written = p;
    heat_ramp(written.data(), true);
    EXPECT_EQ(written, converted);
    EXPECT_EQ(dac_entry(1), (std::array<uint8_t, 3>{63, 0, 0}));
}

TEST_F(Display, ColourMixSearch) {
    std::vector<uint8_t> p(768, 63);  // every entry white ...
    auto set = [&](int i, int r, int g, int b) {
        p[3 * i] = uint8_t(r), p[3 * i + 1] = uint8_t(g), p[3 * i + 2] = uint8_t(b);
    };
    set(0, 10, 10, 10);
    set(5, 20, 20, 20);
    set(9, 20, 20, 20);  // duplicate of 5: the lower index wins
    set(7, 30, 30, 30);
    set(200, 15, 15, 15);  // exact average of 0 and 5, but above 153: never returned
    // Entries 5 and 9 both match the average exactly, so this shows that the search replaces its
    // best entry only by a strictly closer one.
    EXPECT_EQ(colour_mix(9, 9, p.data()), 5);
    EXPECT_EQ(colour_mix(5, 5, p.data()), 5);
    EXPECT_EQ(colour_mix(0, 5, p.data()), colour_mix(5, 0, p.data()));
    // Average (15,15,15): 0 and 5 are both 15 away; the tie keeps the earlier index.
    EXPECT_EQ(colour_mix(0, 5, p.data()), 0);
    EXPECT_EQ(colour_mix(200, 200, p.data()), 0);
    // Nothing closer than 189: the result is 0.
    std::vector<uint8_t> far(768, 0);
    // Entries 0 to 153 are all black here, so each is 3 * 63 = 189 away from the white target,
    // just not close enough.
    far[3 * 200] = far[3 * 200 + 1] = far[3 * 200 + 2] = 63;
    EXPECT_EQ(colour_mix(200, 200, far.data()), 0);
    // The fill value 0xEE is 238, above the highest index the search can return, so an untouched
    // cell cannot be mistaken for a result.
    std::vector<uint8_t> table(65536, 0xEE);
    build_mix_table(table.data(), 154, p.data());
    // The second colour selects the row and the first the column. The mix is symmetric, so
    // swapping them would not show in the values.
    EXPECT_EQ(table[5 * 256 + 0], colour_mix(0, 5, p.data()));
    EXPECT_EQ(table[153 * 256 + 153], colour_mix(153, 153, p.data()));
    EXPECT_EQ(table[154], 0xEE) << "entries with a or b of 154 or more are not written";
    EXPECT_EQ(table[154 * 256], 0xEE);
}

// The table builder's faster search against the brute-force colour_mix, pair by pair:
// random 6-bit palettes, palettes of few distinct colours (many ties and duplicates),
// 8-bit values (the DAC in 8-bit mode), and palettes where most targets are farther
// than 189 from every entry below 154.
TEST_F(Display, MixTableIsTheBruteForceSearchOverRandomPalettes) {
    // A fixed seed gives the same palettes in each run, so a failing pair can be reproduced.
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        // Takes the result from the upper bits, since the low bits of such a generator repeat
        // after short periods.
        return (state >> 16) & 0x7FFF;
    };
    struct kind {
        const char* name;
        int count;
        int (*component)(uint32_t r, int i);
    };
    // The index passed in counts components, not entries, so 462 is the first component of entry
    // 154. In the last kind the searchable entries are at most 7 per component and the others at
    // least 250, so even a mix of dark and bright averages about 125 and lies beyond 189.
    const kind kinds[] = {
        {"random 6-bit", 256, [](uint32_t r, int) { return int(r % 64); }},
        {"few colours", 256, [](uint32_t r, int) { return int(r % 4) * 21; }},
        {"8-bit", 154, [](uint32_t r, int) { return int(r % 256); }},
        {"far apart", 256,
         [](uint32_t r, int i) { return i < 462 ? int(r % 8) : 250 + int(r % 6); }},
    };
    for (const kind& k : kinds) {
        for (int round = 0; round < 3; ++round) {
            std::vector<uint8_t> p(768);
            for (int i = 0; i < 768; ++i) p[i] = uint8_t(k.component(next(), i));
            std::vector<uint8_t> table(65536, 0);
            build_mix_table(table.data(), k.count, p.data());
            for (int b = 0; b < k.count; ++b)
                for (int a = 0; a < k.count; ++a)
                    ASSERT_EQ(table[b * 256 + a], colour_mix(uint8_t(a), uint8_t(b), p.data()))
                        << k.name << " round " << round << " a " << a << " b " << b;
        }
    }
}
