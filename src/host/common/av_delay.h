// The sound delay that the next cue's picture is most likely to meet, from the cues
// measured so far. A cue's lag behind its sound has two parts that behave apart:
// - sound to seen: from the row's sound to the show's first keyboard poll that reads
//   the new counter (the clock's next tick, then the part's next loop). It moves with
//   the phase of the 70 Hz clock against the refresh: over one refresh or more, in no
//   order from cue to cue when the sound device's clock and the refresh drift fast,
//   in a slow saw-tooth when they nearly agree. Its median over the latest cues is
//   where the next cue most likely falls.
// - seen to screen: from that poll to the refresh that shows the cue on the screen
//   (the part's drawing, the retrace, the window's present): steady within a part,
//   a whole refresh shorter when the cue shows at once through the palette than when
//   it waits for the next drawn frame. The newest cue's is the best guess for the next.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vpc::detail {

struct cue_lag {
    int64_t to_seen_ns = 0;         // the row's undelayed sound to the poll that read it
    int64_t seen_to_screen_ns = 0;  // that poll to the picture reaching the screen
};

constexpr size_t av_delay_window = 9;  // cues in the median of the first part

// The delay target after the cues `latest` (oldest first, at least one).
int64_t av_delay_target(const std::vector<cue_lag>& latest);

}  // namespace vpc::detail
