// The kit's one timeline: the player's row events and the timer callbacks ordered by
// the audio sample they fall on. Single-threaded; the kit serialises access (its lock).
//
// Time unit: 1 / (rate * 1,193,182) s, so both a sample (1,193,182 units) and a count
// of the PC timer (rate units) are whole numbers and no event time is rounded.
#pragma once
#include <xmp.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "musickit/kit_offline.h"
#include "musickit/tick_record.h"
#include "musickit/xm_scan.h"

namespace tarni::kit_detail {

constexpr uint64_t pit_hz = 1193182;

struct timer_slot {
    void (*callback)() = nullptr;
    uint64_t counts = 0;        // the period in PIT counts
    uint64_t period_units = 0;  // the same in timeline units
    uint64_t next_due = 0;      // time of the next call, in units
};

class timeline {
  public:
    // Starts the player at timeline sample `origin` (earlier samples are silence).
    // `player` may be null: the timeline then runs silent, with timers only.
    // `record` (may be null) keeps the ticks played; those it holds already are
    // replayed first, so the player must stand after its last tick.
    void start(xmp_context player, const xm_scan* scan, const kit_format& format,
               uint64_t origin_sample, uint64_t now_units, tick_record* record);
    void stop();
    bool running() const { return running_; }
    const kit_format& format() const { return format_; }
    int channels() const { return format_.stereo ? 2 : 1; }

    uint64_t units_per_sample() const { return pit_hz; }
    uint64_t units_per_count() const { return uint64_t(format_.rate); }
    uint64_t position() const { return position_; }  // everything up to here has run

    // Timers: the first call comes `period` counts after adding, the excess carried.
    void add_timer(void (*callback)(), uint32_t period);
    void remove_timer(void (*callback)());
    bool has_timer(void (*callback)()) const;

    // Plays player ticks until audio exists for every sample before `end_sample`.
    void render_until(uint64_t end_sample);
    // Moves up to `frames` rendered frames into `out` (null: drops them), rendering
    // more as needed; returns the number of frames moved (always `frames`).
    size_t take_audio(int16_t* out, size_t frames);
    uint64_t audio_read_sample() const { return fifo_start_; }
    uint64_t rendered_end() const { return player_end_; }  // samples the player has produced
    // Nobody hears the audio from here (real time without a sound device): ticks are
    // played for their rows and lengths, their samples are not kept, and take_audio
    // gives silence. Until stop or the next start.
    void set_unheard();

    // Runs every row event and timer call with time <= limit (units), in time order,
    // row events first on a tie.
    void dispatch_until(uint64_t limit);
    // The earliest time (units) at which dispatch_until can have something to run: the
    // next row event or timer call, or the start of the next tick not yet played
    // (a row may begin there). Never earlier than position().
    uint64_t next_event() const;
    // The rows not yet run that start before `end_sample` and write sync value `sync`,
    // the player playing ahead to there first (the ticks it would play anyway).
    int32_t sync_rows_before(uint64_t end_sample, int sync);

    // True once the player has played the module to its end (it looped back to its
    // restart position, or stopped), the timeline has run every row before that and a
    // timer call after it (so a sync command on the last row has been taken): audio
    // mixed ahead does not end the module early for the show.
    bool module_ended() const {
        return ended_ && timer_ran_at_ >= ended_sample_ * units_per_sample() && timer_ran_;
    }

    kit_row_observer row_observer;

    // Offline: a worker thread plays the player's ticks ahead of the show (a bounded
    // number), so mixing runs beside the show's frames instead of between them. The
    // ticks are the same ones in the same order, so the audio and the row events are
    // exactly those of playing them here. Stopping joins the worker; ticks it made
    // ahead are used first. Neither may be called while the worker holds the player
    // elsewhere: stop it before the player is ended or restarted.
    void start_mixing_ahead();
    void stop_mixing_ahead();

    ~timeline() { stop_mixing_ahead(); }

  private:
    using tick = played_tick;
    tick play_tick(uint64_t start_sample);
    tick mix_tick(uint64_t start_sample, bool keep_samples);
    void accept_tick(tick& t);
    void render_tick();
    void run_row_event(const kit_row_event& e);
    void mix_ahead_main();

    xmp_context player_ = nullptr;
    tick_record* record_ = nullptr;
    size_t replayed_ = 0;  // ticks of record_ taken
    const xm_scan* scan_ = nullptr;
    kit_format format_;
    bool running_ = false;
    bool ended_ = false;
    uint64_t ended_sample_ = 0;  // where the tick that found the end starts
    uint64_t timer_ran_at_ = 0;  // time of the latest timer call
    bool timer_ran_ = false;
    bool unheard_ = false;
    uint64_t position_ = 0;
    uint64_t player_end_ = 0;    // samples produced so far (timeline samples)
    uint64_t fifo_start_ = 0;    // first sample not yet taken
    std::vector<int16_t> fifo_;  // samples [fifo_start_, player_end_), interleaved
    size_t fifo_head_ = 0;       // index of fifo_start_ in fifo_
    std::deque<kit_row_event> rows_;
    std::vector<timer_slot> timers_;

    uint64_t played_end_ = 0;  // the next tick the player plays starts here (samples)
    std::thread ahead_thread_;
    std::mutex ahead_lock_;
    std::condition_variable ahead_ready_, ahead_wanted_;
    std::deque<tick> ahead_;  // ticks played ahead, not yet accepted
    bool ahead_run_ = false;
    bool taker_waiting_ = false;  // the show's thread waits for a batch of ticks
};

}  // namespace tarni::kit_detail
