// The sound delay target of a window run: the median of the cues' sound-to-seen part
// over the latest cues, plus the newest cue's seen-to-screen part.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/common/av_delay.h"

using vpc::detail::av_delay_target;
using vpc::detail::av_delay_window;
using vpc::detail::cue_lag;

namespace {

constexpr int64_t ms = 1000000;

struct target_case {
    const char* what;
    std::vector<cue_lag> cues;  // oldest first, in ms
    int64_t want_ms;
};

TEST(AvDelay, TargetFromTheLatestCues) {
    const target_case cases[] = {
        {"one cue: its own lag", {{20, 23}}, 43},
        {"two cues: the centre of their first parts", {{14, 23}, {24, 8}}, 27},
        // The clock's phase against the refresh moves the first part over a refresh in
        // no order; the median ignores a cue that waited for a slow frame (43).
        {"median of the first part", {{14, 23}, {27, 23}, {43, 23}, {20, 23}, {18, 23}}, 43},
        // A cue shown at once through the palette (8 ms after the poll) sets the second
        // part for the next cue; the older cues' second parts are not averaged in.
        {"the newest cue's second part", {{20, 23}, {20, 23}, {20, 23}, {20, 8}}, 28},
        {"back to a drawn frame", {{20, 8}, {21, 8}, {22, 23}}, 44},
        // A negative sum cannot be a delay.
        {"never below zero", {{-30, 5}}, 0},
    };
    for (const target_case& c : cases) {
        std::vector<cue_lag> cues;
        for (const cue_lag& l : c.cues)
            cues.push_back({l.to_seen_ns * ms, l.seen_to_screen_ns * ms});
        EXPECT_EQ(av_delay_target(cues), c.want_ms * ms) << c.what;
    }
}

TEST(AvDelay, OnlyTheLatestWindowOfCuesCounts) {
    // Cues older than the window had a first part of 40 ms; the latest ones have 15.
    std::vector<cue_lag> cues(20, cue_lag{40 * ms, 8 * ms});
    for (size_t i = 0; i < av_delay_window; ++i) cues.push_back({15 * ms, 8 * ms});
    EXPECT_EQ(av_delay_target(cues), 23 * ms);
    // One more old-style cue among the latest is outvoted by the rest.
    cues.push_back({40 * ms, 8 * ms});
    EXPECT_EQ(av_delay_target(cues), 23 * ms);
    EXPECT_EQ(av_delay_target({}), 0);
}

}  // namespace
