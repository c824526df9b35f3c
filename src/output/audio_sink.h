// Where the offline renderer's soundtrack goes: audio.wav in the render directory,
// or the sound track of an exported video. The music kit writes its samples here
// in lockstep with the virtual clock.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vpc {

// Called once by the music kit when the format is known (offline render only).
void audio_sink_open(int rate, int channels);
// The music's estimated end in show time (the module's length from where it started),
// for the progress of a render; called once after audio_sink_open.
void audio_sink_expect_end(uint64_t end_ns);
// Interleaved 16-bit samples, in order; frames = samples per channel.
void audio_sink_write(const int16_t* interleaved, size_t frames);
// True when an offline render wants the soundtrack.
bool audio_sink_wanted();

}  // namespace vpc
