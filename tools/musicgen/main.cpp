// tarni-musicgen: writes the show's soundtrack module, tarni.XM, and optionally a WAV
// preview of it rendered by the show's own music kit.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "musickit/kit.h"
#include "musickit/kit_offline.h"
#include "song.h"
#include "stage_plan.h"

namespace {

void usage(FILE* to) {
    std::fprintf(to,
                 "usage: tarni-musicgen --out FILE [--preview WAV]\n"
                 "  --out FILE       write the soundtrack module (XM) to FILE\n"
                 "  --preview WAV    also render the module to a 44.1 kHz stereo WAV file\n"
                 "  --help           show this text\n");
}

// Creates or truncates `path`. Success needs both a full write and a clean close, and an empty
// vector gives an empty file.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "tarni-musicgen: %s: cannot create: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only at close, so a full disk can show up here first. The
    // close is a statement of its own so that it also runs after a short write.
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed) {
        std::fprintf(stderr, "tarni-musicgen: %s: write failed\n", path.c_str());
        return false;
    }
    return true;
}

// Appends the low 16 bits, low byte first, whatever the host's byte order: 44100 (0xAC44) becomes
// 44 AC. Higher bits are dropped.
void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// Renders the module through the music kit in virtual time (no sound device) and
// writes 16-bit stereo PCM WAV.
bool write_preview(const std::string& path, const std::vector<uint8_t>& module) {
    using namespace tarni;
    kit_init();
    kit_module* m = kit_load_module_from_memory(module.data(), module.size(), "tarni.XM");
    if (!m) {
        kit_print_error(kit_error);
        return false;
    }
    kit_format format;
    format.rate = 44100;
    format.stereo = true;
    // Holds 44 bytes for the header, which is filled in at the end, once the amount of sample data
    // is known.
    std::vector<uint8_t> wav(44);
    kit_set_audio_observer([&wav](const int16_t* pcm, size_t frames) {
        // A stereo frame is two interleaved samples. The cast keeps the bit pattern of negative
        // ones, so -2 is stored as FE FF.
        for (size_t i = 0; i < frames * 2; ++i) put16(wav, uint16_t(pcm[i]));
    });
    kit_start_offline(m, format);
    if (kit_error != kit_ok) {
        kit_print_error(kit_error);
        kit_free_module(m);
        return false;
    }
    const uint64_t ticks = uint64_t(musicgen::module_bars) * musicgen::ticks_per_bar;
    // Ticks run at 70 a second, so 700 ticks make 10 s. Multiplying before dividing keeps the
    // fraction of a second that whole-number division would lose.
    kit_advance_to_ns(ticks * 1000000000ull / 70);
    kit_set_audio_observer({});
    kit_stop();
    kit_free_module(m);

    const uint32_t data_bytes = uint32_t(wav.size() - 44);
    std::vector<uint8_t> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own eight-byte start: 44 + data - 8.
    put32(h, 36 + data_bytes);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(h, 16);
    put16(h, 1);  // PCM
    put16(h, 2);
    put32(h, 44100);
    // Bytes a second: 44100 frames of two 16-bit samples.
    put32(h, 44100 * 4);
    put16(h, 4);
    put16(h, 16);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put32(h, data_bytes);
    std::copy(h.begin(), h.end(), wav.begin());
    return write_file(path, wav);
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, preview;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        }
        // The next argument is taken as the name even if it starts with a dash, and a repeated
        // option keeps the last name. As the final argument, the option falls through to the error
        // below.
        if ((a == "--out" || a == "--preview") && i + 1 < argc) {
            (a == "--out" ? out : preview) = argv[++i];
            continue;
        }
        std::fprintf(stderr, "tarni-musicgen: %s: %s\n", a.c_str(),
                     (a == "--out" || a == "--preview") ? "needs a file name" : "unknown option");
        usage(stderr);
        return 2;
    }
    if (out.empty()) {
        std::fprintf(stderr, "tarni-musicgen: no output file (--out FILE)\n");
        usage(stderr);
        return 2;
    }
    std::vector<uint8_t> bytes;
    // The song is composed before the output is opened, so a bad note name or a cell outside the
    // song leaves an existing file untouched.
    try {
        bytes = musicgen::write_xm(musicgen::compose_song());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarni-musicgen: %s\n", e.what());
        return 1;
    }
    if (!write_file(out, bytes)) return 1;
    std::printf("%s: %zu bytes, crc32 %08x\n", out.c_str(), bytes.size(), musicgen::crc32(bytes));
    if (!preview.empty()) {
        // The preview plays the same bytes just written. If it fails, the exit code is 1 but the
        // module file stays.
        if (!write_preview(preview, bytes)) return 1;
        std::printf("%s: preview written\n", preview.c_str());
    }
    return 0;
}
