// The virtual VGA's timing, in pixel clocks of its 25.175 MHz dot clock: mode 0x13 and
// text mode scan 800 x 449 clocks per refresh (70.086 Hz), 640x480 800 x 525 (59.94 Hz).
// A refresh starts with its vertical retrace; the visible scan begins 37 lines later
// (35 at 640x480), and its middle line is the refresh's sample point.
#pragma once
#include <cstdint>

namespace vpc::timing {

constexpr uint64_t dot_clock_hz = 25175000;
constexpr uint64_t period_70hz = 800 * 449;
constexpr uint64_t period_60hz = 800 * 525;
constexpr uint64_t sample_70hz = 800 * (37 + 200);  // from the refresh's start
constexpr uint64_t sample_60hz = 800 * (35 + 240);

// 25.175e6 / 1e9 = 1007 / 40000 exactly.
constexpr uint64_t ns_to_pixel_clocks(uint64_t ns) {
    return ns * 1007 / 40000;
}
constexpr uint64_t pixel_clocks_to_ns_ceil(uint64_t clocks) {
    return (clocks * 40000 + 1006) / 1007;
}
static_assert(dot_clock_hz * 40000 == 1007ull * 1000000000ull);

}  // namespace vpc::timing
