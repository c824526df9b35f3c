// A jump in real time (vpc/jump.h): after the jump's note the refreshes taken are the
// new timeline's only, and its first is taken on time, showing what the show's start-up
// set up, however long that start-up took. The sleeps stand for the show letting go of
// its state and reading its data again; they are bounded below only, and a slower host
// can only let more sample points pass in them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "display/display.h"
#include "support/virtual_pc.h"
#include "vpc/clock.h"
#include "vpc/events.h"
#include "vpc/internal.h"
#include "vpc/jump.h"
#include "vpc/vpc.h"

namespace {

struct taken {
    uint64_t k, start_ns, late_ns;
    vpc::video_mode mode;
};
std::vector<taken> g_taken;
size_t g_restarted_at = 0;  // how many refreshes had been taken when the timeline restarted

void on_refresh(uint64_t k, uint64_t start_ns) {
    g_taken.push_back({k, start_ns, vpc::detail::refresh_late_ns(), vpc::current_mode()});
}
void on_restart(int32_t) {
    g_restarted_at = g_taken.size();
}
bool watching() {
    return true;
}

int32_t g_stage = 0;
int32_t stage_now() {
    return g_stage;
}

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

constexpr uint64_t ms = 1000000;

}  // namespace

TEST(JumpInRealTime, TheLinesAfterAJumpAreTheNewTimelinesFromItsFirstRefresh) {
    struct case_t {
        const char* what;
        int32_t stage;
    };
    const case_t cases[] = {
        {"home: its seek ends at the show's first wait", 0},
        {"a stage ahead: its seek ends where the stage is reached", 2},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        tarni_test::reset_virtual_pc();
        vpc::detail::start_seek(0, stage_now);  // the show's stage reader (no seek now)
        g_stage = 0;
        g_taken.clear();
        vpc::listener l;
        l.refresh_taken = on_refresh;
        l.timeline_restarted = on_restart;
        l.watching = watching;
        vpc::add_listener(l);
        vpc::use_virtual_clock(false);
        // The timeline the jump leaves, in mode 13h.
        vpc::wait_until_ns(vpc::now_ns() + 60 * ms);
        // The jump: the show lets go of what it holds while sample points pass, starts
        // again from the video card as the program found it (text mode), reads its data
        // while more pass, sets mode 13h and waits for the retrace.
        vpc::end_timeline();
        const size_t ended = g_taken.size();
        sleep_ms(40);
        vpc::jump_order order;
        order.stage = c.stage;
        vpc::restart_timeline(order);
        sleep_ms(40);
        g_stage = c.stage;
        tarni::set_bios_mode(0x13);
        tarni::wait_vretrace();
        tarni::wait_vretrace();
        vpc::use_virtual_clock(true);
        vpc::clear_listeners();

        ASSERT_GE(ended, 3u);
        EXPECT_EQ(g_restarted_at, ended) << "a refresh was taken after the timeline ended";
        ASSERT_GT(g_taken.size(), ended);
        const taken& first = g_taken[ended];
        EXPECT_EQ(first.k, g_taken[ended - 1].k + 1) << "the run's numbering goes on";
        EXPECT_EQ(first.start_ns, 0u) << "the first refresh after the jump is the new timeline's";
        EXPECT_EQ(int(first.mode), int(vpc::video_mode::mode13)) << "the start-up took show time";
        EXPECT_EQ(first.late_ns, 0u);
    }
}
