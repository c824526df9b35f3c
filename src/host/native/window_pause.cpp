// The show held while paused: its clock, the music and the timer stand still, and the
// window shows the pause's label.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "host/common/viewer.h"
#include "host/native/data_watch.h"
#include "host/native/window_internal.h"
#include "vpc/clock.h"
#include "vpc/internal.h"
#include "vpc/jump.h"
#include "vpc/vpc.h"

namespace vpc::detail::win {

// Blocks the show's thread while paused. A jump key ends the hold but not the pause:
// the show's next poll takes the jump as a paused one, which pauses again at its first
// refresh.
void hold_while_paused() {
    if (!viewer::paused.load() || jump_pending()) return;
    if (clock_is_virtual()) {
        // Nothing to freeze: virtual time moves only when the show waits (a step runs so).
        if (!stepping()) viewer::paused = false;
        return;
    }
    auto start = std::chrono::steady_clock::now();
    if (viewer::pause_hook) viewer::pause_hook(true);
    // The label stays while paused; Tab adds or removes the viewer overlay below it.
    std::string shown;
    auto show_paused = [&shown] {
        std::string text = "PAUSED";
        if (g_win.overlay_on.load() && viewer::overlay_source)
            text += "\n\n" + viewer::overlay_source();
        if (text == shown) return;
        shown = text;
        // Text only: a new serial would be a new frame, and the window thread would swap
        // in the buffer of the one before it.
        std::lock_guard<std::mutex> lock(g_win.m);
        g_win.frame.overlay = text;
        g_win.cv.notify_all();
    };
    show_paused();
    // Escape ends the show from a pause: resume, and the show's next poll reads it.
    // A step ('.'): the show runs on to its next refresh, the music silent, and holds
    // here again.
    while (viewer::paused.load() && !quit_was_requested() && !escape_pending() && !jump_pending() &&
           !step_pending()) {
        show_paused();
        screenshot_if_wanted();  // F12: the paused screen, at once
        data_watch_poll();       // --watch: a changed set jumps, and stays paused
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    add_paused_ns(uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count()));
    if (take_step() && !quit_was_requested() && !escape_pending() && !jump_pending()) {
        start_step();
        return;
    }
    if (!jump_pending()) viewer::paused = false;
    if (viewer::pause_hook) viewer::pause_hook(false);
}

}  // namespace vpc::detail::win
