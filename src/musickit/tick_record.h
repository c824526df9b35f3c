// Every tick a player has played since it was started, kept so that the show's restart
// (a jump) replays them instead of mixing them again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "musickit/kit_offline.h"

namespace tarni::kit_detail {

// One player tick: its audio and, on a row's first tick, the row event.
struct played_tick {
    std::vector<int16_t> samples;  // interleaved
    size_t frames = 0;
    bool row = false;
    bool ended = false;  // the player had played the module to its end
    kit_row_event event;
};

// The ticks in order, while the player plays in one format. The player's next tick
// follows the last one kept, so a timeline started again on the same player replays
// these and then plays on: exactly the ticks a new start would play, as the player is
// deterministic. The audio lies in large blocks (the whole show is some 40 MB). On a
// virtual machine that memory's first touch can cost a few tenths of a second, so
// only a run that can jump keeps a record (kit_record_ticks).
class tick_record {
  public:
    bool valid() const { return valid_; }
    const kit_format& format() const { return format_; }
    size_t size() const { return ticks_.size(); }
    // Starts an empty record for a player just started in `format`.
    void reset(const kit_format& format);
    // Lets everything go; the record is not valid until the next reset.
    void drop();
    // Keeps `t` (its samples must be there); a record grown past its bound is dropped.
    void add(const played_tick& t);
    // The i-th tick kept, its audio copied out.
    played_tick get(size_t i) const;

  private:
    struct kept_tick {
        size_t block = 0, offset = 0, values = 0;
        size_t frames = 0;
        bool row = false, ended = false;
        kit_row_event event;
    };
    std::vector<kept_tick> ticks_;
    std::vector<std::unique_ptr<int16_t[]>> blocks_;
    size_t used_ = 0;  // values used in the last block
    uint64_t frames_ = 0;
    kit_format format_;
    bool valid_ = false;
};

}  // namespace tarni::kit_detail
