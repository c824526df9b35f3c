// WAV header of the offline soundtrack.
#include "output/wav_writer.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vpc::detail {
namespace {

// Builds the 44-byte header of a 16-bit PCM WAV and keeps its sizes in step with the samples
// behind it. The header is computed from the frame count in the wav_writer, so that count must be
// right before wav_write_header runs; wav_cut takes it from the file's real size.
constexpr uint64_t header_bytes = 44;

void put_le(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t((v >> (8 * i)) & 255);
}

// Zero channels count as one, so the divisions below never divide by zero.
uint64_t frame_bytes(const wav_writer& w) {
    return uint64_t(w.channels > 0 ? w.channels : 1) * 2;
}

}  // namespace

uint64_t wav_max_frames(const wav_writer& w) {
    // Stereo: 4294967259 / 4 gives 1073741814 frames.
    return (uint64_t(0xFFFFFFFFu) - 36) / frame_bytes(w);  // the RIFF size is 36 + data
}

uint64_t wav_frames_that_fit(const wav_writer& w, uint64_t frames) {
    const uint64_t max = wav_max_frames(w);
    // Testing first keeps the unsigned subtraction from wrapping once the limit is reached.
    const uint64_t room = w.frames < max ? max - w.frames : 0;
    return frames < room ? frames : room;
}

bool wav_write_header(wav_writer& w) {
    const uint32_t data = uint32_t(w.frames * uint64_t(w.channels) * 2);
    uint8_t h[header_bytes];
    for (int i = 0; i < 4; ++i) {
        h[i] = uint8_t("RIFF"[i]);
        h[36 + i] = uint8_t("data"[i]);
    }
    put_le(h + 4, 36 + data, 4);
    for (int i = 0; i < 8; ++i) h[8 + i] = uint8_t("WAVEfmt "[i]);
    put_le(h + 16, 16, 4);
    put_le(h + 20, 1, 2);
    put_le(h + 22, uint32_t(w.channels), 2);
    put_le(h + 24, uint32_t(w.rate), 4);
    put_le(h + 28, uint32_t(w.rate * w.channels * 2), 4);
    put_le(h + 32, uint32_t(w.channels * 2), 2);
    put_le(h + 34, 16, 2);
    put_le(h + 40, data, 4);
    // Leaves the file position at byte 44, where the samples start.
    return std::fseek(w.f, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, w.f) == sizeof h;
}

bool wav_frames_on_disk(const wav_writer& w, uint64_t& frames) {
    frames = 0;
    std::fflush(w.f);  // whatever it takes of what is buffered
    struct stat st;
    if (fstat(fileno(w.f), &st) != 0 || uint64_t(st.st_size) < header_bytes) return false;
    // Rounds down, dropping a partly written last frame: 51 bytes in stereo give 7 / 4 = 1.
    frames = (uint64_t(st.st_size) - header_bytes) / frame_bytes(w);
    return true;
}

bool wav_cut(wav_writer& w, uint64_t frames) {
    uint64_t on_disk = 0;
    if (!wav_frames_on_disk(w, on_disk)) return false;
    // Only ever shortens, since ftruncate would pad a longer length with zeros.
    w.frames = frames < on_disk ? frames : on_disk;
    return ftruncate(fileno(w.f), off_t(header_bytes + w.frames * frame_bytes(w))) == 0 &&
           wav_write_header(w) && std::fflush(w.f) == 0;
}

}  // namespace vpc::detail
