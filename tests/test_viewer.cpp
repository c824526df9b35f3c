// Viewer features of the platform layer that do not change the show's frames: pause
// holds the show's clock and frame log still.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "display/display.h"
#include "platform/clock.h"
#include "platform/options.h"
#include "platform/vpc.h"
#include "platform/vpc_internal.h"
#include "show/state.h"
#include "support/virtual_pc.h"

namespace {

std::atomic<int> pause_calls{0}, resume_calls{0};
void pause_hook(bool p) {
    (p ? pause_calls : resume_calls)++;
}

}  // namespace

TEST(Viewer, PauseHoldsTheShowClockAndItsRefreshes) {
    tarni_test::reset_virtual_pc();
    vpc::use_virtual_clock(false);  // pause belongs to real time
    vpc::set_pause_hook(pause_hook);
    using namespace std::chrono;
    const auto wall_start = steady_clock::now();
    std::thread viewer([] {
        std::this_thread::sleep_for(milliseconds(100));
        vpc::set_paused(true);
        std::this_thread::sleep_for(milliseconds(400));
        vpc::set_paused(false);
    });
    const uint64_t show_start = vpc::now_ns();
    uint64_t longest_step = 0, last = show_start;
    while (steady_clock::now() - wall_start < milliseconds(700)) {
        tarni::wait_vretrace();
        uint64_t now = vpc::now_ns();
        longest_step = std::max(longest_step, now - last);
        last = now;
    }
    viewer.join();
    const uint64_t show_elapsed = vpc::now_ns() - show_start;
    // 700 ms of wall time, 400 of them paused: the show's clock saw about 300 ms, and no
    // single wait spanned the pause.
    EXPECT_LT(show_elapsed, 450'000'000u);
    EXPECT_GT(show_elapsed, 200'000'000u);
    EXPECT_LT(longest_step, 60'000'000u);
    EXPECT_EQ(pause_calls.load(), 1);
    EXPECT_EQ(resume_calls.load(), 1);
    vpc::set_pause_hook(nullptr);
    vpc::use_virtual_clock(true);
}

TEST(Viewer, PauseDoesNothingOnTheVirtualClock) {
    tarni_test::reset_virtual_pc();
    vpc::set_paused(true);
    tarni::wait_vretrace();  // returns: offline renders cannot be paused
    EXPECT_EQ(vpc::now_ns(), vpc::detail::refresh_start_ns(1));
    vpc::set_paused(false);
}
