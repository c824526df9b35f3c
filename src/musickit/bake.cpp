/*
 * Plays a module offline into a 16-bit WAV file and collects its rows as a timeline. The row
 * observer keeps the rows and sets `end` at the first loop; the audio observer writes the samples
 * and notes the first write error. The main loop advances the kit second by second until one of
 * these, a long silence, a quit or the time limit stops it. Audio written past `end` is then cut
 * off, and the caller's timeline is filled last. The overload that takes a path opens and closes
 * the file around the one that does the work.
 */
#include "musickit/bake.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "musickit/kit.h"
#include "musickit/kit_offline.h"
#include "output/wav_writer.h"
#include "vpc/input_file.h"
#include "vpc/vpc.h"

namespace tarni {
namespace {

constexpr uint64_t max_seconds = 2 * 3600;
// A player that has stopped makes no rows; after this long without one the music is over.
constexpr uint64_t silence_end_seconds = 60;
constexpr uint64_t kept_tail_seconds = 10;

bool read_all(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
    // Opened as the kit opens it: never blocking, regular files of a module's size only.
    uint64_t size = 0;
    std::string error;
    // The limit passed is 256 MiB.
    std::FILE* f = vpc::open_input_file(path, 256u << 20, size, error);
    if (!f) {
        // Errors that begin with "is " or "holds" read on from the file's name, so they follow it
        // directly; the others get "cannot open" in front.
        const bool refused = error.rfind("is ", 0) == 0 || error.rfind("holds", 0) == 0;
        why = path + (refused ? ": " : ": cannot open: ") + error;
        return false;
    }
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and
    // must be asked before the file is closed.
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) why = path + ": read error";
    return !bad;
}

}  // namespace

std::string bake_soundtrack(const std::string& module_path, const std::string& wav_path,
                            baked_timeline& out) {
    // The WAV file is created or emptied before the module is read, so it is there even when the
    // bake then fails. An error on closing is reported only if nothing failed earlier, and by then
    // `out` is already filled.
    std::FILE* f = std::fopen(wav_path.c_str(), "wb");
    if (!f) return wav_path + ": cannot write: " + std::strerror(errno);
    std::string why = bake_soundtrack(module_path, f, wav_path, out);
    if (std::fclose(f) != 0 && why.empty())
        why = wav_path + ": cannot write: " + std::strerror(errno);
    return why;
}

// The WAV has to start at the beginning of the file, because the final ftruncate counts its length
// from there.
std::string bake_soundtrack(const std::string& module_path, std::FILE* wav_file,
                            const std::string& wav_name, baked_timeline& out) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!read_all(module_path, bytes, why)) return why;
    kit_init();
    kit_module* m = kit_load_module_from_memory(bytes.data(), bytes.size(), module_path.c_str());
    if (!m) {
        kit_print_error(kit_error);
        return module_path + ": the module cannot be played";
    }
    const kit_format format;  // what the offline renderer plays
    baked_timeline line;
    line.rate = format.rate;
    line.channels = format.stereo ? 2 : 1;
    line.module_size = bytes.size();
    line.module_hash = module_fingerprint(bytes.data(), bytes.size());

    vpc::detail::wav_writer wav;
    wav.rate = line.rate;
    wav.channels = line.channels;
    wav.f = wav_file;
    // This header holds the place in front of the audio; it is written again below, when the
    // number of frames is known.
    vpc::detail::wav_write_header(wav);
    // The first write error's errno, taken at once: later calls (isatty among them)
    // overwrite errno.
    int write_error = 0;
    const auto failed = [&] {
        // write_error is also the flag that stops the loop, so it must not stay 0 when errno gives
        // no reason.
        if (!write_error) write_error = errno ? errno : EIO;
    };
    uint64_t end = 0;  // the first sample of the loop, once seen
    std::vector<uint8_t> le;
    kit_set_row_observer([&](const kit_row_event& e) {
        // The row that starts the loop is not kept; its sample is where the audio ends. Rows that
        // follow within the same second are dropped.
        if (end) return;
        if (e.loop > 0) {
            end = e.sample;
            return;
        }
        line.rows.push_back(e);
    });
    kit_set_audio_observer([&](const int16_t* samples, size_t frames) {
        const size_t n = frames * size_t(wav.channels);
        le.resize(2 * n);
        for (size_t i = 0; i < n; ++i) {  // WAV is little-endian whatever the machine
            // A sample of -2 is 0xFFFE and is written as FE, FF.
            le[2 * i] = uint8_t(uint16_t(samples[i]) & 255);
            le[2 * i + 1] = uint8_t(uint16_t(samples[i]) >> 8);
        }
        if (!write_error && std::fwrite(le.data(), 1, le.size(), wav.f) != le.size()) failed();
        wav.frames += frames;
    });
    // Both observers are set before playing starts, so that they get the first row and the first
    // samples.
    kit_start_offline(m, format);
    bool interrupted = false;
    for (uint64_t s = 1; s <= max_seconds && !end && !write_error; ++s) {
        if (vpc::quit_was_requested()) {
            interrupted = true;
            break;
        }
        kit_advance_to_ns(s * 1000000000ull);
        const uint64_t last = line.rows.empty() ? 0 : line.rows.back().sample;
        // With the last row at 100 s this first holds at s = 161, and the end becomes 110 s. A
        // module without rows counts from 0: it stops at 61 s and keeps 10 s.
        if (s * uint64_t(line.rate) - last > silence_end_seconds * uint64_t(line.rate))
            end = last + kept_tail_seconds * uint64_t(line.rate);
        if (isatty(STDERR_FILENO) && s % 10 == 0)
            std::fprintf(stderr, "\rbaking the soundtrack: %llu:%02llu ",
                         (unsigned long long)(s / 60), (unsigned long long)(s % 60));
    }
    if (isatty(STDERR_FILENO)) std::fputs("\r                                  \r", stderr);
    // The observers refer to local variables, so they must be removed before any of the returns
    // below.
    kit_set_row_observer(nullptr);
    kit_set_audio_observer(nullptr);
    kit_stop();
    kit_free_module(m);
    if (!end) end = wav.frames;  // the two-hour limit
    // The header must not promise more frames than were written.
    if (end > wav.frames) end = wav.frames;
    wav.frames = end;
    if (interrupted) return "interrupted";
    if (!write_error) {
        vpc::detail::wav_write_header(wav);
        // The flush has to come before ftruncate: bytes still buffered would otherwise reach the
        // file after the cut.
        if (std::fflush(wav.f) != 0 || std::ferror(wav.f)) failed();
    }
    // 44 bytes of header, then two bytes a sample: a minute of 44.1 kHz stereo keeps 44 + 2646000
    // * 4 = 10584044 bytes.
    const off_t bytes_kept = off_t(44 + end * uint64_t(wav.channels) * 2);
    if (!write_error && ftruncate(fileno(wav.f), bytes_kept) != 0) failed();
    if (write_error) return wav_name + ": cannot write: " + std::strerror(write_error);
    line.samples = end;
    out = std::move(line);
    return "";
}

}  // namespace tarni
