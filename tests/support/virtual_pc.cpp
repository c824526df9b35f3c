/*
 * Brings the virtual PC and the show's global state to one known start, so tests do not inherit
 * time, keys or listeners from each other, then lets a test move the clock and hash the screen.
 */
#include "support/virtual_pc.h"

#include "display/display.h"
#include "show/clock.h"
#include "show/state.h"
#include "vpc/clock.h"
#include "vpc/events.h"
#include "vpc/internal.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace tarni_test {

void reset_virtual_pc() {
    vpc::mutable_options().headless = true;
    vpc::use_virtual_clock(true);
    vpc::set_time_advance_hook(nullptr);
    vpc::clear_listeners();  // a show run by an earlier test registered its own
    vpc::detail::reset_clock_for_tests();
    vpc::detail::reset_keyboard_for_tests();
    tarni::set_bios_mode(0x13);
    tarni::allocate_buffers();
    tarni::reset_clock_values();
    tarni::rand_state = 1;
    tarni::quit_requested = 0;
}

void advance_ns(uint64_t ns) {
    // The wait takes an absolute time, so the step is added to now.
    vpc::wait_until_ns(vpc::now_ns() + ns);
}

uint64_t visible_hash() {
    vpc::detail::visible_frame f;
    vpc::detail::visible_snapshot(f);
    return vpc::detail::frame_hash(f);
}

}  // namespace tarni_test
