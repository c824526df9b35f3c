// Where the offline renderer's soundtrack goes: audio.wav in the render directory,
// or the sound track of an exported video. The music kit writes its samples here
// in lockstep with the virtual clock.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vpc {

// Called once by the music kit when the format is known (offline render only).
void audio_sink_open(int rate, int channels);
// Interleaved 16-bit samples, in order; frames = samples per channel.
void audio_sink_write(const int16_t* interleaved, size_t frames);
// True when an offline render wants the soundtrack.
bool audio_sink_wanted();

}  // namespace vpc
