// The run's outputs routed: each refresh to the frame log, the PNG frames or the video,
// and the offline renderer's soundtrack to the WAV, in the order the outputs need.
#include "output/capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "output/audio_sink.h"
#include "output/end_policy.h"
#include "output/frame_log.h"
#include "output/png_writer.h"
#include "output/progress.h"
#include "output/render_dir.h"
#include "output/video_export.h"
#include "output/wav_writer.h"
#include "vpc/clock.h"
#include "vpc/internal.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace vpc {
namespace {

enum class target { none, directory, video };

struct capture_state {
    target kind = target::none;
    std::string out;  // directory or video file
    std::string log_path;
    // The outputs are made (earlier ones removed, the encoder started, the frame log
    // written) only once the show has loaded its data (capture_prepare_outputs).
    bool prepared = false;
    // The refresh being captured, unconverted, and its hash, kept while the visible
    // generation stays the same (PNGs and video frames take it as it is, paletted).
    detail::visible_frame frame;
    uint64_t cached_generation = 0;
    uint64_t cached_hash = 0;
    bool hash_valid = false;
    uint64_t png_generation = 0;  // the image of the last PNG queued
    detail::wav_writer wav;
    std::string wav_path;
    bool wav_full = false;             // the WAV reached its size limit; the rest is dropped
    std::string end_message;           // why the render ended early, printed when it is finished
    std::vector<int16_t> early_sound;  // before the first refresh written, interleaved
    uint64_t early_sound_end = 0;      // show time where early_sound ends
    uint64_t first_t = 0;              // show time of the first refresh written
    uint64_t last_k = 0, last_t = 0, last_end = 0;
    bool captured_any = false;
};

capture_state g_cap;

const char* signal_name(int sig) {
    switch (sig) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

}  // namespace

bool audio_sink_wanted() {
    return g_cap.kind != target::none;
}

void audio_sink_expect_end(uint64_t end_ns) {
    detail::progress_set_music_end(end_ns);
}

namespace {

void write_wav_samples(const int16_t* interleaved, size_t frames) {
    const size_t n = frames * size_t(g_cap.wav.channels);
    static std::vector<uint8_t> bytes;
    bytes.resize(2 * n);
    for (size_t i = 0; i < n; ++i) {  // WAV is little-endian whatever the machine
        uint16_t v = uint16_t(interleaved[i]);
        bytes[2 * i] = uint8_t(v & 255);
        bytes[2 * i + 1] = uint8_t(v >> 8);
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), g_cap.wav.f) != bytes.size())
        fatal("cannot write %s: %s", g_cap.wav_path.c_str(), std::strerror(errno));
    g_cap.wav.frames += frames;
}

// The sound before the first refresh written is held back (a seek's sound, and the
// little before the first capture): the render's sound starts exactly where its first
// refresh does, whether the seek ended at that refresh's start or its sample point.
void hold_early_sound(const int16_t* interleaved, size_t frames) {
    const size_t ch = size_t(g_cap.wav.channels), cap = 8192 * ch;
    g_cap.early_sound.insert(g_cap.early_sound.end(), interleaved, interleaved + frames * ch);
    if (g_cap.early_sound.size() > 2 * cap)
        g_cap.early_sound.erase(g_cap.early_sound.begin(),
                                g_cap.early_sound.end() - std::ptrdiff_t(cap));
    g_cap.early_sound_end = now_ns();  // the kit has written everything before this
}

uint64_t sample_at(uint64_t ns) {
    return uint64_t((unsigned __int128)ns * unsigned(g_cap.wav.rate) / 1000000000u);
}

// At the first refresh written (it starts at t): the sound held back from t on, after
// silence for any part of it from before the sound began.
void release_early_sound(uint64_t t) {
    if (!g_cap.wav.f) return;
    const size_t ch = size_t(g_cap.wav.channels);
    const uint64_t end = std::max(g_cap.early_sound_end, t);
    const size_t want = size_t(sample_at(end) - sample_at(t));
    const size_t have = std::min(want, g_cap.early_sound.size() / ch);
    if (want > have) {
        const std::vector<int16_t> silence((want - have) * ch, 0);
        write_wav_samples(silence.data(), want - have);
    }
    write_wav_samples(g_cap.early_sound.data() + g_cap.early_sound.size() - have * ch, have);
    g_cap.early_sound.clear();
    g_cap.early_sound.shrink_to_fit();
}

}  // namespace

void audio_sink_open(int rate, int channels) {
    if (g_cap.kind == target::none || g_cap.wav.f) return;
    detail::capture_prepare_outputs();  // the WAV is one of them (normally made already)
    // A video's soundtrack goes to the export's temporary file.
    g_cap.wav.f = g_cap.kind == target::video ? detail::video_wav_file()
                                              : std::fopen(g_cap.wav_path.c_str(), "wb");
    if (!g_cap.wav.f) fatal("cannot write %s: %s", g_cap.wav_path.c_str(), std::strerror(errno));
    g_cap.wav.rate = rate;
    g_cap.wav.channels = channels;
    detail::wav_write_header(g_cap.wav);
    g_cap.early_sound_end = now_ns();
    if (g_cap.captured_any) {
        // The music started after the first refresh written: silence until then.
        const std::vector<int16_t> silence(
            size_t(sample_at(now_ns()) - sample_at(g_cap.first_t)) * size_t(channels), 0);
        write_wav_samples(silence.data(), silence.size() / size_t(channels));
    }
}

void audio_sink_write(const int16_t* interleaved, size_t frames) {
    if (!g_cap.wav.f || g_cap.wav_full) return;
    if (!g_cap.captured_any) {
        hold_early_sound(interleaved, frames);
        return;
    }
    if (const uint64_t fit = detail::wav_frames_that_fit(g_cap.wav, frames); fit < frames) {
        // The 32-bit sizes of a WAV file would wrap: end the render with a valid file.
        g_cap.wav_full = true;
        frames = size_t(fit);
        g_cap.end_message = "tarni: " + g_cap.wav_path +
                            " reached the 4 GiB a WAV file can hold; the render stops here\n";
        record_failure();
        request_quit();
    }
    write_wav_samples(interleaved, frames);
}

namespace detail {

void end_progress_line() {
    progress_end_line();
}

bool capture_active() {
    return g_cap.kind != target::none || !g_cap.log_path.empty();
}

void capture_start() {
    const options& o = current_options();
    detail::progress_start(isatty(2) == 1);
    std::string& log_path = g_cap.log_path;
    if (!o.render_out.empty()) {
        g_cap.out = o.render_out;
        if (is_video_name(o.render_out)) {
            g_cap.kind = target::video;
            g_cap.wav_path = "the soundtrack of " + o.render_out;
        } else {
            g_cap.kind = target::directory;
            if (mkdir(o.render_out.c_str(), 0777) != 0 && errno != EEXIST)
                fatal("cannot create the render directory %s: %s", o.render_out.c_str(),
                      std::strerror(errno));
            struct stat st;
            if (stat(o.render_out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                fatal("%s is not a directory", o.render_out.c_str());
            log_path = o.render_out + "/frames.log";
            g_cap.wav_path = o.render_out + "/audio.wav";
        }
    } else {
        log_path = o.frame_log;
    }
}

void capture_prepare_outputs() {
    if (g_cap.prepared || !capture_active()) return;
    g_cap.prepared = true;
    if (g_cap.kind == target::video) video_start(g_cap.out);
    if (g_cap.kind == target::directory) {
        remove_stale_outputs(g_cap.out);
        png_frames_begin();
    }
    if (!g_cap.log_path.empty()) {
        const bool real_time =
            current_options().render_out.empty() && (!clock_is_virtual() || seeking());
        frame_log_open(g_cap.log_path, real_time);
    }
}

void capture_refresh(uint64_t k, uint64_t t_ns) {
    const options& o = current_options();
    end_policy_refresh(k, g_cap.kind != target::none);
    // Nothing after --until N (or the end of the module) is written: the refreshes of the
    // shut-down are not the show.
    const bool past_until = past_run_end(k);
    if (g_cap.prepared && !seeking() && !past_until) {
        const uint64_t gen = visible_generation();
        const bool fresh = gen != g_cap.cached_generation;
        if (fresh) {
            detail::visible_snapshot(g_cap.frame);
            g_cap.cached_generation = gen;
            g_cap.hash_valid = false;
        }
        // From here g_cap.frame is the refresh as 8-bit indices, DAC colours and mode.
        const detail::visible_frame& frame = g_cap.frame;
        const int w = frame.width, h = frame.height;
        if (frame_log_is_open()) {
            if (!g_cap.hash_valid) {
                g_cap.cached_hash = frame_hash(frame);
                g_cap.hash_valid = true;
            }
            int32_t f[6] = {0, 0, 0, 0, 0, 0};
            read_frame_fields(f);
            frame_log_write(k, t_ns, frame, g_cap.cached_hash, f);
        }
        if (g_cap.kind == target::directory && frame_selected(o, int64_t(k))) {
            // A refresh that shows the same image as the last PNG shares its encoding.
            const bool same = g_cap.png_generation == gen;
            g_cap.png_generation = gen;
            char name[32];
            std::snprintf(name, sizeof name, "/%06llu.png", (unsigned long long)k);
            if (!png_frames_add(g_cap.out + name, w, h, frame.indices, frame.palette, same))
                fatal("%s", png_frames_error().c_str());
        }
        if (g_cap.kind == target::video && video_emit_until(t_ns) &&
            (fresh || !video_has_frame())) {
            video_set_frame(frame.indices, frame.palette, w, h, t_ns);
        }
        if (!g_cap.captured_any) release_early_sound(t_ns);
        if (!g_cap.captured_any) g_cap.first_t = t_ns;
        if (g_cap.kind != target::none)
            detail::progress_refresh(g_cap.out, k, t_ns, !g_cap.captured_any, current_stage());
        g_cap.last_k = k;
        g_cap.last_t = t_ns;
        // Known for certain now: a mode set later changes only the periods after it.
        g_cap.last_end = refresh_start_ns(k + 1);
        g_cap.captured_any = true;
    } else if (seeking() && g_cap.kind != target::none) {
        detail::progress_seek(t_ns, o.start_stage, current_stage());
    }
}

// A jump: the refreshes after it are those of a --start-stage run of that stage, and
// so is their sound: held back through the seek and started where the first refresh
// written starts, as at the start of such a run.
void capture_timeline_restarted(int32_t stage) {
    char note[96];
    std::snprintf(note, sizeof note,
                  "# jump to stage %d: the lines below are those of --start-stage %d, but for "
                  "their refresh numbers",
                  int(stage), int(stage));
    frame_log_note(note);
    g_cap.captured_any = false;
    g_cap.early_sound.clear();
    g_cap.hash_valid = false;
    g_cap.cached_generation = 0;
}

void capture_finish() {
    if (!g_cap.prepared) {
        // The run ended before its data was loaded: it wrote nothing and removed nothing.
        g_cap.kind = target::none;
        return;
    }
    frame_log_close();
    if (g_cap.wav.f) {
        wav_write_header(g_cap.wav);
        // The video export owns its soundtrack's file and closes it after the mux.
        if (g_cap.kind == target::video)
            std::fflush(g_cap.wav.f);
        else
            std::fclose(g_cap.wav.f);
        g_cap.wav.f = nullptr;
    }
    if (g_cap.kind == target::none) return;
    const target kind = g_cap.kind;
    g_cap.kind = target::none;
    if (fatal_in_progress()) {
        // The run has failed: no mux, no summary; only nothing may stay behind.
        detail::progress_end_line();
        if (kind == target::video) video_abandon();
        if (kind == target::directory) png_frames_end();
        return;
    }
    if (kind == target::directory && !png_frames_end()) {
        detail::progress_end_line();
        std::fprintf(stderr, "tarni: %s\n", png_frames_error().c_str());
        record_failure();
    }
    detail::progress_end_line();
    // The video lasts to the end of the last refresh written, so that refresh is seen.
    if (kind == target::video) video_finish(g_cap.last_end);
    if (!(kind == target::video && video_lost()) && g_cap.captured_any)
        detail::progress_final(g_cap.last_k, g_cap.last_t);
    // Why the render ended early, after its last progress line.
    std::fputs((end_policy_take_message() + g_cap.end_message).c_str(), stderr);
    g_cap.end_message.clear();
    const int status = run_exit_status();
    if (kind == target::directory && status > 128) {
        // The files are valid, but they end where the signal came: say so.
        std::fprintf(stderr,
                     "tarni: render interrupted by %s at refresh %llu (stage %d): %s holds the "
                     "refreshes up to there only\n",
                     signal_name(status - 128), (unsigned long long)g_cap.last_k,
                     int(current_stage()), g_cap.out.c_str());
    }
}

}  // namespace detail
}  // namespace vpc
