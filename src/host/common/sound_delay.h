// The sound delay line of the audio device: plays pulled audio a given number of
// frames late. The first output begins with that many frames of silence; a later
// change of the target is reached by playing 256 frames from 255 (or 257) with
// linear interpolation, 0.4% slower (faster), which no ear notices, until the delay
// matches within half a millisecond; otherwise samples pass through untouched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vpc::detail {

class sound_delay {
  public:
    // Fills `frames` interleaved frames of `channels` channels.
    using pull_fn = void (*)(int16_t* out, size_t frames);

    void reset(int channels, int rate);
    // The wanted delay in frames (read at every call of `produce`).
    void set_target(int64_t frames) { target_ = frames < 0 ? 0 : frames; }
    int64_t delay() const { return delay_; }  // applied so far
    void produce(int16_t* out, size_t frames, pull_fn pull);

  private:
    void pull_into(size_t frames, pull_fn pull);
    void stretch(int dir, pull_fn pull);

    size_t ch_ = 2;
    int64_t tolerance_ = 22;
    bool started_ = false;
    int64_t target_ = 0, delay_ = 0, silence_left_ = 0;
    std::vector<int16_t> in_;  // pulled frames not yet played
    size_t in_head_ = 0;
    std::vector<int16_t> out_;  // a stretched block not yet delivered
    size_t out_head_ = 0;
};

}  // namespace vpc::detail
