// WAV header of the offline soundtrack.
#include "output/wav_writer.h"

namespace vpc::detail {
namespace {

void put_le(FILE* f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(int((v >> (8 * i)) & 255), f);
}

}  // namespace

uint64_t wav_max_frames(const wav_writer& w) {
    const uint64_t frame_bytes = uint64_t(w.channels > 0 ? w.channels : 1) * 2;
    return (uint64_t(0xFFFFFFFFu) - 36) / frame_bytes;  // the RIFF size is 36 + data
}

uint64_t wav_frames_that_fit(const wav_writer& w, uint64_t frames) {
    const uint64_t max = wav_max_frames(w);
    const uint64_t room = w.frames < max ? max - w.frames : 0;
    return frames < room ? frames : room;
}

void wav_write_header(wav_writer& w) {
    std::fseek(w.f, 0, SEEK_SET);
    uint32_t data = uint32_t(w.frames * uint64_t(w.channels) * 2);
    std::fwrite("RIFF", 1, 4, w.f);
    put_le(w.f, 36 + data, 4);
    std::fwrite("WAVEfmt ", 1, 8, w.f);
    put_le(w.f, 16, 4);
    put_le(w.f, 1, 2);
    put_le(w.f, uint32_t(w.channels), 2);
    put_le(w.f, uint32_t(w.rate), 4);
    put_le(w.f, uint32_t(w.rate * w.channels * 2), 4);
    put_le(w.f, uint32_t(w.channels * 2), 2);
    put_le(w.f, 16, 2);
    std::fwrite("data", 1, 4, w.f);
    put_le(w.f, data, 4);
}

}  // namespace vpc::detail
