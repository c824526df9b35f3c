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

// (Re)writes the 44-byte header for the frames written so far.
void wav_write_header(wav_writer& w);

}  // namespace vpc::detail
