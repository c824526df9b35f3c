/*
 * Turns the module into a run of player ticks and keeps row events and timer callbacks in step
 * with the samples. A tick comes from the record or the player, and accept_tick splits it into
 * audio for the FIFO and a row event for rows_. take_audio drains the one; dispatch_until drains
 * the other, merged with the timers by due time. After start, a worker may play ticks ahead into
 * ahead_, which is shared under ahead_lock_; while it runs, the player and the record are the
 * worker's to use.
 */
#include "musickit/timeline.h"

#include <algorithm>
#include <limits>

namespace tarni::kit_detail {
namespace {

constexpr uint64_t never = std::numeric_limits<uint64_t>::max();
// How far the worker may play ahead: about a second of music, a few hundred KB.
constexpr size_t ticks_ahead = 64;
// When the show takes ticks faster than the worker plays them (a seek that leaves its
// drawing out), it waits for this many at a time: one wake-up a tick cost more than
// mixing the tick.
constexpr size_t ticks_batch = 8;

}  // namespace

void timeline::start(xmp_context player, const xm_scan* scan, const kit_format& format,
                     uint64_t origin_sample, uint64_t now_units, tick_record* record) {
    // The worker must be joined first, as it uses the player, the record and the format replaced
    // below.
    stop_mixing_ahead();
    ahead_.clear();
    record_ = record;
    replayed_ = 0;
    unheard_ = false;
    player_ = player;
    scan_ = scan;
    format_ = format;
    running_ = true;
    ended_ = false;
    timer_ran_ = false;
    position_ = now_units;
    fifo_start_ = 0;
    fifo_head_ = 0;
    fifo_.assign(size_t(origin_sample) * size_t(channels()), 0);  // silence before the start
    player_end_ = origin_sample;
    played_end_ = origin_sample;
    rows_.clear();
    // Timers outlive a restart: their counts are converted anew and their first call is a full
    // period from now.
    for (timer_slot& t : timers_) {
        t.period_units = t.counts * units_per_count();
        t.next_due = position_ + t.period_units;
    }
}

void timeline::stop() {
    stop_mixing_ahead();
    ahead_.clear();
    running_ = false;
    unheard_ = false;
    player_ = nullptr;
    record_ = nullptr;
    scan_ = nullptr;
    fifo_.clear();
    fifo_head_ = 0;
    rows_.clear();
}

void timeline::add_timer(void (*callback)(), uint32_t period) {
    // A period of 0 is the PIT's largest count, 65536.
    const uint64_t counts = period ? period : 65536;
    timer_slot slot;
    slot.callback = callback;
    slot.counts = counts;
    slot.period_units = counts * units_per_count();
    slot.next_due = position_ + slot.period_units;
    timers_.push_back(slot);
}

void timeline::remove_timer(void (*callback)()) {
    // Removes each slot with this callback, so one added twice goes entirely.
    std::erase_if(timers_, [&](const timer_slot& t) { return t.callback == callback; });
}

bool timeline::has_timer(void (*callback)()) const {
    return std::any_of(timers_.begin(), timers_.end(),
                       [&](const timer_slot& t) { return t.callback == callback; });
}

// The record's next tick, or one mixed by the player and kept.
timeline::tick timeline::play_tick(uint64_t start_sample) {
    if (record_ && replayed_ < record_->size()) {
        tick t = record_->get(replayed_++);
        if (unheard_) t.samples = {};
        // The kept event has the position of an earlier run, so its sample and time are set for
        // this one.
        t.event.sample = start_sample;
        t.event.time_ns =
            uint64_t((unsigned __int128)start_sample * 1000000000u / unsigned(format_.rate));
        return t;
    }
    const bool recording = record_ && record_->valid();
    // A record needs the samples even when this run is unheard, since a later heard run may replay
    // them.
    tick t = mix_tick(start_sample, !unheard_ || recording);
    if (recording) {
        record_->add(t);
        // Stays at the record's end, so the tick just added isn't replayed. If add dropped the
        // record, both are 0 and mixing goes on.
        replayed_ = record_->size();
    }
    if (unheard_) t.samples = {};
    return t;
}

timeline::tick timeline::mix_tick(uint64_t start_sample, bool keep_samples) {
    tick t;
    const size_t ch = size_t(channels());
    xmp_frame_info info;
    if (player_ && xmp_play_frame(player_) == 0) {
        xmp_get_frame_info(player_, &info);
        if (info.loop_count > 0) t.ended = true;
    } else {
        if (player_) t.ended = true;
        info = {};
        // -1 makes the audio and row tests below skip this tick.
        info.frame = -1;
    }
    if (info.frame >= 0 && info.buffer && info.buffer_size > 0) {
        // The size is in bytes of 16-bit samples: 3528 bytes in stereo are 882 frames.
        t.frames = size_t(info.buffer_size) / (2 * ch);
        const int16_t* samples = static_cast<const int16_t*>(info.buffer);
        if (keep_samples) t.samples.assign(samples, samples + t.frames * ch);
    }
    if (t.frames == 0) {  // nothing to play (no player or it stopped): keep time moving
        t.frames = size_t(format_.rate / 50);
        if (keep_samples) t.samples.assign(t.frames * ch, int16_t(0));
    }
    if (info.frame != 0) return t;
    // The first tick of a row that the player plays (loops and jumps included; a
    // pattern delay only lengthens the row).
    t.row = true;
    kit_row_event& e = t.event;
    e.sample = start_sample;
    // The product is 128 bits wide because a long run would overflow 64. At 44100 Hz, sample 22050
    // gives 500000000 ns.
    e.time_ns = uint64_t((unsigned __int128)start_sample * 1000000000u / unsigned(format_.rate));
    e.position = info.pos;
    e.pattern = info.pattern;
    e.row = info.row;
    e.loop = info.loop_count;
    if (const xm_row* r = scan_ ? find_row(*scan_, info.pattern, info.row) : nullptr) {
        e.sync = r->sync;
        std::copy(r->instrument, r->instrument + 4, e.instrument);
    }
    return t;
}

void timeline::accept_tick(tick& t) {
    if (!unheard_) fifo_.insert(fifo_.end(), t.samples.begin(), t.samples.end());
    player_end_ += t.frames;
    if (t.ended && !ended_) {  // known when the tick is taken, not when played ahead
        ended_ = true;
        // The end is where the first ended tick starts, so its own frames are taken off again.
        ended_sample_ = player_end_ - t.frames;
    }
    if (t.row) rows_.push_back(t.event);
}

void timeline::render_tick() {
    std::unique_lock<std::mutex> lock(ahead_lock_);
    if (ahead_run_ && ahead_.empty()) {
        taker_waiting_ = true;
        // The wait ends because the worker goes on well past ticks_batch before it sleeps.
        ahead_ready_.wait(lock, [this] { return ahead_.size() >= ticks_batch; });
        taker_waiting_ = false;
    }
    if (!ahead_.empty()) {
        tick t = std::move(ahead_.front());
        ahead_.pop_front();
        // Woken at half empty, the worker refills in one go instead of once a tick.
        const bool refill = ahead_.size() == ticks_ahead / 2;
        lock.unlock();
        if (refill) ahead_wanted_.notify_one();
        accept_tick(t);
        return;
    }
    lock.unlock();
    // Reached with no worker and an empty queue; ticks left in the queue are taken first, which
    // keeps them in order.
    tick t = play_tick(played_end_);
    played_end_ += t.frames;
    accept_tick(t);
}

void timeline::mix_ahead_main() {
    std::unique_lock<std::mutex> lock(ahead_lock_);
    for (;;) {
        if (ahead_.size() >= ticks_ahead)
            ahead_wanted_.wait(lock,
                               [this] { return !ahead_run_ || ahead_.size() <= ticks_ahead / 2; });
        if (!ahead_run_) return;
        // Mixing is done unlocked, so the taker can empty the queue meanwhile.
        lock.unlock();
        tick t = play_tick(played_end_);  // the player is the worker's alone while it runs
        played_end_ += t.frames;
        lock.lock();
        ahead_.push_back(std::move(t));
        if (taker_waiting_ && ahead_.size() >= ticks_batch) ahead_ready_.notify_one();
    }
}

void timeline::start_mixing_ahead() {
    if (!running_ || ahead_thread_.joinable()) return;
    ahead_run_ = true;
    ahead_thread_ = std::thread([this] { mix_ahead_main(); });
}

void timeline::stop_mixing_ahead() {
    if (!ahead_thread_.joinable()) return;
    {
        // Set under the lock, so the worker can't test the flag, miss the notify and then sleep
        // for good.
        std::lock_guard<std::mutex> lock(ahead_lock_);
        ahead_run_ = false;
    }
    ahead_wanted_.notify_one();
    // A tick being played is finished and queued first; after the join the player is free for the
    // caller.
    ahead_thread_.join();
}

// Audio is dropped from here on, but player_end_ and fifo_start_ still advance, so events keep
// their times.
void timeline::set_unheard() {
    unheard_ = true;
    fifo_.clear();
    fifo_head_ = 0;
}

// Whole ticks are played, so player_end_ may pass end_sample.
void timeline::render_until(uint64_t end_sample) {
    if (!running_) return;
    while (player_end_ < end_sample) render_tick();
}

size_t timeline::take_audio(int16_t* out, size_t frames) {
    if (!running_) {
        if (out) std::fill(out, out + frames * size_t(channels()), int16_t(0));
        return frames;
    }
    render_until(fifo_start_ + frames);
    if (unheard_) {
        if (out) std::fill(out, out + frames * size_t(channels()), int16_t(0));
        fifo_start_ += frames;
        return frames;
    }
    const size_t n = frames * size_t(channels());
    // A null out discards the frames but still moves the read position.
    if (out) std::copy(fifo_.begin() + fifo_head_, fifo_.begin() + fifo_head_ + n, out);
    fifo_head_ += n;
    fifo_start_ += frames;
    // Erasing moves the remaining values, so it waits until over half are used: a head of 70000 is
    // erased from 100000 values, not from 200000.
    if (fifo_head_ > 65536 && fifo_head_ * 2 > fifo_.size()) {
        fifo_.erase(fifo_.begin(), fifo_.begin() + fifo_head_);
        fifo_head_ = 0;
    }
    return frames;
}

void timeline::run_row_event(const kit_row_event& e) {
    // A negative sync leaves sync_byte as it was, as an instrument of 0 does for its channel.
    if (e.sync >= 0) sync_byte = uint8_t(e.sync);
    for (int c = 0; c < 4; ++c)
        if (e.instrument[c]) channel_instrument[c] = e.instrument[c];
    if (row_observer) row_observer(e);
}

uint64_t timeline::next_event() const {
    if (!running_) return never;
    // The end of the rendered audio counts as an event, because rows beyond it are not known yet.
    uint64_t due = player_end_ * units_per_sample();
    if (!rows_.empty()) due = std::min(due, rows_.front().sample * units_per_sample());
    for (const timer_slot& t : timers_) due = std::min(due, t.next_due);
    return std::max(due, position_);
}

// Counts rows still queued; those already dispatched are gone from rows_.
int32_t timeline::sync_rows_before(uint64_t end_sample, int sync) {
    render_until(end_sample);
    int32_t n = 0;
    for (const kit_row_event& e : rows_)
        if (e.sample < end_sample && e.sync == sync) ++n;
    return n;
}

void timeline::dispatch_until(uint64_t limit) {
    if (!running_ || limit < position_) return;
    for (;;) {
        const uint64_t row_due = rows_.empty() ? never : rows_.front().sample * units_per_sample();
        size_t timer = timers_.size();
        uint64_t timer_due = never;
        for (size_t i = 0; i < timers_.size(); ++i) {
            // Strictly less, so of timers due together the one added first runs first.
            if (timers_[i].next_due < timer_due) {
                timer_due = timers_[i].next_due;
                timer = i;
            }
        }
        const uint64_t due = std::min(row_due, timer_due);
        if (due == never || due > limit) break;
        // Set before the callback, so a timer added inside it counts its period from this due
        // time.
        position_ = due;
        // A row and a timer due together run row first, so the callback sees the new sync_byte.
        if (row_due <= timer_due) {
            kit_row_event e = rows_.front();
            rows_.pop_front();
            run_row_event(e);
        } else {
            timer_slot& slot = timers_[timer];
            // Steps from the due time, not from limit, so late dispatch adds no drift. With a
            // period of 100 and a limit of 350, calls run at 100, 200 and 300, and the next is due
            // at 400.
            slot.next_due += slot.period_units;
            void (*callback)() = slot.callback;
            timer_ran_at_ = due;
            timer_ran_ = true;
            callback();  // may add or remove timers: `slot` is not used after this
        }
        // A callback or row observer may have stopped the timeline; position_ then stays at that
        // event.
        if (!running_) return;
    }
    position_ = limit;
}

}  // namespace tarni::kit_detail
