// The offline renderer's soundtrack file: 16-bit PCM WAV.
#pragma once
#include <cstdint>
#include <cstdio>

namespace vpc::detail {

struct wav_writer {
    FILE* f = nullptr;
    int rate = 44100, channels = 2;
    uint64_t frames = 0;
};

// (Re)writes the 44-byte header for the frames written so far; false if it could not.
bool wav_write_header(wav_writer& w);
// The most frames the file can hold: its 32-bit RIFF sizes end a little below 4 GiB.
uint64_t wav_max_frames(const wav_writer& w);
// How many of `frames` more still fit (all of them, or what is left before the limit).
uint64_t wav_frames_that_fit(const wav_writer& w, uint64_t frames);
// After a failed write: the whole frames the file holds (its header may be short: then
// 0 and false).
bool wav_frames_on_disk(const wav_writer& w, uint64_t& frames);
// Cuts the file to its first `frames` frames (at most those on disk) and writes the
// header for them, so header and data agree; false if it could not.
bool wav_cut(wav_writer& w, uint64_t frames);

}  // namespace vpc::detail
