/*
 * Stores played ticks for replay, packing their samples into large blocks and keeping a small
 * entry for each. reset must come before add, which ignores ticks while the record is invalid; get
 * rebuilds a tick from its entry and block.
 */
#include "musickit/tick_record.h"

#include <algorithm>

namespace tarni::kit_detail {
namespace {

constexpr size_t block_values = size_t(1) << 20;  // 2 MB
// A record longer than this (a module left looping in a window) is let go, and the
// next restart plays from the start again.
constexpr uint64_t record_seconds = 30 * 60;

}  // namespace

void tick_record::reset(const kit_format& format) {
    drop();
    format_ = format;
    valid_ = true;
}

void tick_record::drop() {
    // Swapping with an empty vector frees the capacity, which clear would keep.
    std::vector<kept_tick>().swap(ticks_);
    blocks_.clear();
    // Counts as a full last block, so the next add allocates one.
    used_ = block_values;
    frames_ = 0;
    valid_ = false;
}

void tick_record::add(const played_tick& t) {
    if (!valid_) return;
    frames_ += t.frames;
    const size_t values = t.samples.size();
    if (frames_ > record_seconds * uint64_t(format_.rate) || values > block_values) {
        drop();
        return;
    }
    // A tick is never split: if it doesn't fit, the block's tail stays unused, and get can copy
    // one contiguous range.
    if (block_values - used_ < values) {
        blocks_.push_back(std::make_unique_for_overwrite<int16_t[]>(block_values));
        used_ = 0;
    }
    kept_tick k;
    k.block = blocks_.size() - 1;
    k.offset = used_;
    k.values = values;
    k.frames = t.frames;
    k.row = t.row;
    k.ended = t.ended;
    k.event = t.event;
    std::copy(t.samples.begin(), t.samples.end(), blocks_.back().get() + used_);
    used_ += values;
    ticks_.push_back(k);
}

played_tick tick_record::get(size_t i) const {
    const kept_tick& k = ticks_[i];
    played_tick t;
    const int16_t* from = blocks_[k.block].get() + k.offset;
    t.samples.assign(from, from + k.values);
    t.frames = k.frames;
    t.row = k.row;
    t.ended = k.ended;
    t.event = k.event;
    return t;
}

}  // namespace tarni::kit_detail
