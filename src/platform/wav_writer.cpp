// WAV header of the offline soundtrack.
#include "platform/wav_writer.h"

namespace vpc::detail {
namespace {

void put_le(FILE* f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(int((v >> (8 * i)) & 255), f);
}

}  // namespace

void wav_write_header(wav_writer& w) {
    // Rewinding lets a later call replace the earlier header in place. The file position ends at
    // byte 44, where the samples start, so appending after a rewrite needs a seek to the end.
    std::fseek(w.f, 0, SEEK_SET);
    uint32_t data = uint32_t(w.frames * uint64_t(w.channels) * 2);
    std::fwrite("RIFF", 1, 4, w.f);
    // The RIFF size omits its own first 8 bytes: 44 - 8 = 36.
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
