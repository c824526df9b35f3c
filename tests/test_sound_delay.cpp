// The audio device's sound delay: leading silence, then the pulled audio untouched;
// a change of delay reached by an inaudible stretch, without a jump in the signal.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/common/sound_delay.h"

using vpc::detail::sound_delay;

namespace {

// A stereo source whose sample values are a slow ramp of the frame index (left) and
// its negative (right), so the output says which input frame it came from.
int64_t g_next = 0;
void ramp(int16_t* out, size_t frames) {
    for (size_t i = 0; i < frames; ++i, ++g_next) {
        out[2 * i] = int16_t(g_next / 16);
        out[2 * i + 1] = int16_t(-(g_next / 16));
    }
}

// Produces `frames` in uneven chunks, as a device asks for them.
std::vector<int16_t> play(sound_delay& d, size_t frames) {
    std::vector<int16_t> out(frames * 2);
    const size_t chunks[] = {512, 7, 300, 1024, 1};
    size_t done = 0;
    for (int i = 0; done < frames; ++i) {
        const size_t n = std::min(chunks[i % 5], frames - done);
        d.produce(out.data() + 2 * done, n, ramp);
        done += n;
    }
    return out;
}

TEST(SoundDelay, StartsWithTheDelayAsSilenceThenPassesTheAudioThrough) {
    g_next = 0;
    sound_delay d;
    d.reset(2, 44100);
    d.set_target(1000);
    const auto out = play(d, 20000);
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(out[2 * i], 0) << i;
    for (size_t i = 1000; i < 20000; ++i) {
        ASSERT_EQ(out[2 * i], int16_t((int64_t(i) - 1000) / 16)) << i;
        ASSERT_EQ(out[2 * i + 1], -out[2 * i]) << i;
    }
    EXPECT_EQ(d.delay(), 1000);
}

TEST(SoundDelay, ChangesOfTheDelayAreReachedSmoothlyBothWays) {
    g_next = 0;
    sound_delay d;
    d.reset(2, 44100);
    d.set_target(441);
    std::vector<int16_t> all = play(d, 5000);
    // 10 ms more, then 15 ms less: each reached at 1 frame per 256, with no jump.
    for (int64_t target : {441 + 441, 441 + 441 - 662}) {
        d.set_target(target);
        const auto more = play(d, 256 * 700);
        all.insert(all.end(), more.begin(), more.end());
        EXPECT_LE(std::llabs(d.delay() - target), 22) << target;
    }
    for (size_t i = 5000; i + 1 < all.size() / 2; ++i) {
        const int step = all[2 * (i + 1)] - all[2 * i];
        ASSERT_GE(step, 0) << i;
        ASSERT_LE(step, 1) << i;
    }
    // Once settled the samples pass through untouched again, at the new delay.
    const auto tail = play(d, 4096);
    const int64_t first = int64_t(all.size() / 2);
    for (size_t i = 0; i < 4096; ++i)
        ASSERT_EQ(tail[2 * i], int16_t((first + int64_t(i) - d.delay()) / 16)) << i;
}

}  // namespace
