// Viewer features of the platform layer that do not change the show's frames: pause
// holds the show's clock and frame log still.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "display/display.h"
#include "host/host.h"
#include "show/state.h"
#include "support/virtual_pc.h"
#include "vpc/clock.h"
#include "vpc/internal.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace {

std::atomic<int> pause_calls{0}, resume_calls{0};
// When the show's thread began and ended its pause, as it calls the hook.
std::atomic<int64_t> paused_at_ns{0}, resumed_at_ns{0};
int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
void pause_hook(bool p) {
    (p ? pause_calls : resume_calls)++;
    (p ? paused_at_ns : resumed_at_ns) = steady_now_ns();
}

}  // namespace

TEST(Viewer, PauseHoldsTheShowClockAndItsRefreshes) {
    tarni_test::reset_virtual_pc();
    vpc::host_start();              // the host holds the show while paused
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
    // Until the pause has ended, however late (but never for ever).
    while (steady_clock::now() - wall_start < milliseconds(700) ||
           (resume_calls == 0 && steady_clock::now() - wall_start < seconds(30))) {
        tarni::wait_vretrace();
        uint64_t now = vpc::now_ns();
        longest_step = std::max(longest_step, now - last);
        last = now;
    }
    const int64_t wall_ns = duration_cast<nanoseconds>(steady_clock::now() - wall_start).count();
    viewer.join();
    const int64_t show_elapsed = int64_t(vpc::now_ns() - show_start);
    // The show's clock saw the wall time less the time its thread was held, which the
    // hook's calls bracket (however late a loaded machine runs either thread; the
    // slack covers the few instructions between the hook and the pause's own clock
    // reads); a wait that spanned the pause would have taken a step that long.
    const int64_t held = resumed_at_ns - paused_at_ns;
    const int64_t slack = 25'000'000;
    EXPECT_GT(held, 0);
    EXPECT_NEAR(double(show_elapsed), double(wall_ns - held), double(slack));
    EXPECT_LT(longest_step, uint64_t(held));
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
