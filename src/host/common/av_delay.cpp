#include "host/common/av_delay.h"

#include <algorithm>

namespace vpc::detail {

int64_t av_delay_target(const std::vector<cue_lag>& latest) {
    if (latest.empty()) return 0;
    const size_t n = std::min(latest.size(), av_delay_window);
    std::vector<int64_t> seen;
    for (size_t i = latest.size() - n; i < latest.size(); ++i) seen.push_back(latest[i].to_seen_ns);
    std::sort(seen.begin(), seen.end());
    // An even count takes the mean of the middle two, so two cues give their centre.
    const int64_t centre = n % 2 ? seen[n / 2] : (seen[n / 2 - 1] + seen[n / 2]) / 2;
    return std::max<int64_t>(0, centre + latest.back().seen_to_screen_ns);
}

}  // namespace vpc::detail
