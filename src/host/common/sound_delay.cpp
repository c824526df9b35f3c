/*
 * Delays pulled audio by a number of frames and moves that delay towards a changing target.
 * produce fills its output from the first source that has something to give: a stretched block,
 * the opening silence, a new block if the delay is off, leftover input, then a direct pull. That
 * order keeps the samples in sequence, since input already pulled must be played before anything
 * newer.
 */
#include "host/common/sound_delay.h"

#include <algorithm>
#include <cstring>

namespace vpc::detail {

namespace {
constexpr int64_t block = 256;  // output frames per stretched block
}

// Clears the target too, so set_target has to come after it. The tolerance is half a millisecond:
// 22 frames at 44,100 Hz.
void sound_delay::reset(int channels, int rate) {
    *this = sound_delay{};
    ch_ = size_t(std::max(channels, 1));
    tolerance_ = std::max(1, rate / 2000);
}

void sound_delay::pull_into(size_t frames, pull_fn pull) {
    // Only the shortfall is pulled: with 100 frames left and 256 wanted, 156 are added behind
    // them.
    const size_t have = (in_.size() - in_head_) / ch_;
    if (have >= frames) return;
    in_.erase(in_.begin(), in_.begin() + ptrdiff_t(in_head_));
    in_head_ = 0;
    const size_t old = in_.size();
    in_.resize(old + (frames - have) * ch_);
    pull(in_.data() + old, frames - have);
}

// One block of `block` output frames from `block - dir` input frames.
void sound_delay::stretch(int dir, pull_fn pull) {
    const int64_t in_frames = block - dir;
    // The extra frame is the right neighbour of the last interpolation when 255 frames become 256;
    // it stays queued, as the head moves by in_frames only.
    pull_into(size_t(in_frames) + 1, pull);
    const int16_t* src = in_.data() + in_head_;
    out_.resize(size_t(block) * ch_);
    out_head_ = 0;
    for (int64_t j = 0; j < block; ++j) {
        // Slowing down, j = 128 gives 128 * 255 = 32,640, which is frame 127 and 128/256: halfway
        // to frame 128.
        const int64_t pos = j * in_frames;  // in 256ths of an input frame
        const int64_t i = pos / block, frac = pos % block;
        for (size_t c = 0; c < ch_; ++c) {
            const int64_t a = src[size_t(i) * ch_ + c], b = src[size_t(i + 1) * ch_ + c];
            out_[size_t(j) * ch_ + c] = int16_t(a + (b - a) * frac / block);
        }
    }
    in_head_ += size_t(in_frames) * ch_;
    delay_ += dir;
}

void sound_delay::produce(int16_t* out, size_t frames, pull_fn pull) {
    if (!started_) {
        started_ = true;
        silence_left_ = delay_ = target_;
    }
    size_t done = 0;
    while (done < frames) {
        const size_t left = frames - done;
        const int64_t off = target_ - delay_;
        if (out_head_ < out_.size()) {
            const size_t n = std::min(left, (out_.size() - out_head_) / ch_);
            std::memcpy(out + done * ch_, out_.data() + out_head_, n * ch_ * sizeof(int16_t));
            out_head_ += n * ch_;
            done += n;
        } else if (silence_left_ > 0) {
            const size_t n = std::min(left, size_t(silence_left_));
            std::memset(out + done * ch_, 0, n * ch_ * sizeof(int16_t));
            silence_left_ -= int64_t(n);
            done += n;
        } else if (off > tolerance_ || off < -tolerance_) {
            // Delivers nothing itself; the next pass copies the block out. Each block shifts the
            // delay by one frame, so an offset of 30 with tolerance 22 takes eight blocks.
            stretch(off > 0 ? 1 : -1, pull);
        } else if (in_head_ < in_.size()) {
            const size_t n = std::min(left, (in_.size() - in_head_) / ch_);
            std::memcpy(out + done * ch_, in_.data() + in_head_, n * ch_ * sizeof(int16_t));
            in_head_ += n * ch_;
            done += n;
        } else {
            pull(out + done * ch_, left);
            done = frames;
        }
    }
}

}  // namespace vpc::detail
