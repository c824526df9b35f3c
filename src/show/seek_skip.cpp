#include "show/seek_skip.h"

#include <cstdint>

#include "musickit/kit.h"
#include "show/clock.h"
#include "show/cue_rules.h"
#include "vpc/clock.h"
#include "vpc/vpc.h"

namespace tarni {

namespace {

// Many frames of every part that skips: a frame drawn at t is replaced by the next
// long before t plus this, and a cue's row is taken at the clock's next tick.
constexpr uint64_t look_ahead_ns = 250000000;

// Whether the count of `cue` may reach `count` by show time `until`: the rows ahead
// counted as if each were taken, and the one waiting in sync_byte too.
bool may_reach(uint8_t cue, int32_t count, uint64_t until) {
    const int32_t now = cue_count_now(cue);
    if (now < 0) return true;
    if (now >= count) return true;
    const int32_t ahead = kit_sync_rows_ahead(until, cue);
    if (ahead < 0) return true;
    const int32_t pending = sync_byte.load() == cue ? 1 : 0;
    return int64_t(now) + ahead + pending >= count;
}

}  // namespace

bool drawing_unseen() {
    const int32_t target = vpc::seek_stage();
    if (target <= 0) return false;
    const uint64_t until = vpc::now_ns() + look_ahead_ns;
    if (may_reach(0, target, until)) return false;
    const int part = running_part;
    if (part < 1 || part > part_count) return false;
    return !may_reach(part_end_cue(part), part_end_count(part), until);
}

bool drawing_unseen_before(uint8_t cue, int32_t count) {
    return drawing_unseen() && !may_reach(cue, count, vpc::now_ns() + look_ahead_ns);
}

}  // namespace tarni
