// The run's outputs routed: each refresh to the frame log, the PNG frames or the video,
// and the offline renderer's soundtrack to the WAV, in the order the outputs need.
#include "output/capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/common/overlay.h"
#include "host/common/viewer.h"
#include "output/audio_sink.h"
#include "output/end_policy.h"
#include "output/frame_log.h"
#include "output/png_writer.h"
#include "output/progress.h"
#include "output/render_dir.h"
#include "output/video_name.h"
#include "output/video_sink.h"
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
    // The encoder is started and a --frame-log opened only once the show has loaded its
    // data (capture_prepare_outputs); the files of an earlier render are removed and the
    // new ones written only at the first refresh written (open_outputs), so a run that
    // ends before it (a bad data set, an --until before the seek's stage) leaves an
    // earlier render as it was.
    bool prepared = false;
    bool opened = false;
    bool made_dir = false;  // this run made the render directory
    // The first write that failed ("cannot write PATH: reason"): from then on nothing is
    // written, the show is asked to end, and the render is cut back to its last whole
    // refresh (salvage).
    std::string failure;
    // The refresh being captured, unconverted, and its hash, kept while the visible
    // generation stays the same (PNGs and video frames take it as it is, paletted).
    detail::visible_frame frame;
    uint64_t cached_generation = 0;
    uint64_t cached_hash = 0;
    bool hash_valid = false;
    uint64_t png_generation = 0;       // the image of the last PNG queued
    std::vector<uint8_t> overlay_rgb;  // --overlay: the refresh in RGB with the overlay drawn
    detail::wav_writer wav;
    std::string wav_path;
    bool sound_on = false;             // the music has started (rate and channels known)
    bool wav_full = false;             // the WAV reached its size limit; the rest is dropped
    std::string end_message;           // why the render ended early, printed when it is finished
    std::vector<int16_t> early_sound;  // before the first refresh written, interleaved
    uint64_t early_sound_end = 0;      // show time where early_sound ends
    uint64_t first_t = 0;              // show time of the first refresh written
    uint64_t first_k = 0;
    uint64_t last_k = 0, last_t = 0, last_end = 0;
    bool captured_any = false;
};

capture_state g_cap;
const detail::video_sink* g_video = nullptr;

// A write failed: the run ends with status 1, and nothing more is written.
void output_failed(const std::string& message) {
    if (!g_cap.failure.empty()) return;
    g_cap.failure = message;
    record_failure();
    request_quit();
}

std::string cannot_write(const std::string& path, int err) {
    return "cannot write " + path + ": " + std::strerror(err);
}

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
    if (std::fwrite(bytes.data(), 1, bytes.size(), g_cap.wav.f) != bytes.size()) {
        // A video's soundtrack is the export's temporary file: the export fails as a whole.
        if (g_cap.kind == target::video)
            fatal("cannot write %s: %s", g_cap.wav_path.c_str(), std::strerror(errno));
        output_failed(cannot_write(g_cap.wav_path, errno));
        return;
    }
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
    if (!g_cap.wav.f || !g_cap.failure.empty()) return;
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

// The render directory's audio.wav, with the header for no sound yet. Unbuffered: the
// sound comes in blocks, and after a failed write the file holds exactly what was taken.
void open_directory_wav() {
    g_cap.wav.f = std::fopen(g_cap.wav_path.c_str(), "wb");
    if (!g_cap.wav.f) return output_failed(cannot_write(g_cap.wav_path, errno));
    std::setvbuf(g_cap.wav.f, nullptr, _IONBF, 0);
    if (!detail::wav_write_header(g_cap.wav)) output_failed(cannot_write(g_cap.wav_path, errno));
}

// The first refresh is about to be written: the files of an earlier render go, the new
// ones begin.
void open_outputs() {
    g_cap.opened = true;
    if (g_cap.kind == target::directory) {
        detail::remove_stale_outputs(g_cap.out);
        detail::png_frames_begin();
        if (!detail::frame_log_open(g_cap.log_path, false))
            return output_failed(detail::frame_log_error());
        if (g_cap.sound_on) open_directory_wav();
    }
}

}  // namespace

void audio_sink_open(int rate, int channels) {
    if (g_cap.kind == target::none || g_cap.sound_on) return;
    detail::capture_prepare_outputs();  // the WAV is one of them (normally prepared already)
    g_cap.sound_on = true;
    g_cap.wav.rate = rate;
    g_cap.wav.channels = channels;
    g_cap.early_sound_end = now_ns();
    if (g_cap.kind == target::video) {
        // A video's soundtrack goes to the export's temporary file.
        g_cap.wav.f = g_video->wav_file();
        if (!g_cap.wav.f)
            fatal("cannot write %s: %s", g_cap.wav_path.c_str(), std::strerror(errno));
        detail::wav_write_header(g_cap.wav);
    } else if (g_cap.opened && g_cap.failure.empty()) {
        open_directory_wav();
    }
    if (g_cap.captured_any && g_cap.wav.f && g_cap.failure.empty()) {
        // The music started after the first refresh written: silence until then.
        const std::vector<int16_t> silence(
            size_t(sample_at(now_ns()) - sample_at(g_cap.first_t)) * size_t(channels), 0);
        write_wav_samples(silence.data(), silence.size() / size_t(channels));
    }
}

void audio_sink_write(const int16_t* interleaved, size_t frames) {
    if (!g_cap.sound_on || g_cap.wav_full || !g_cap.failure.empty()) return;
    if (!g_cap.captured_any) {
        hold_early_sound(interleaved, frames);
        return;
    }
    if (!g_cap.wav.f) return;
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

void set_video_sink(const video_sink* sink) {
    g_video = sink;
}

void capture_start() {
    const options& o = current_options();
    detail::progress_start(isatty(2) == 1);
    std::string& log_path = g_cap.log_path;
    if (!o.render_out.empty()) {
        g_cap.out = o.render_out;
        if (is_video_name(o.render_out)) {
            if (!g_video) fatal("%s: video export needs the native program", o.render_out.c_str());
            g_cap.kind = target::video;
            g_cap.wav_path = "the soundtrack of " + o.render_out;
        } else {
            g_cap.kind = target::directory;
            if (mkdir(o.render_out.c_str(), 0777) == 0)
                g_cap.made_dir = true;
            else if (errno != EEXIST)
                fatal("cannot create the render directory %s: %s", o.render_out.c_str(),
                      std::strerror(errno));
            struct stat st;
            if (stat(o.render_out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                fatal("%s is not a directory", o.render_out.c_str());
            // Found now rather than after the data set has loaded.
            if (access(o.render_out.c_str(), W_OK | X_OK) != 0)
                fatal("cannot write into the render directory %s: %s", o.render_out.c_str(),
                      std::strerror(errno));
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
    if (g_cap.kind == target::video) g_video->start(g_cap.out);
    // A --frame-log file is opened now (a name that cannot be written is found before
    // the show starts) and emptied at its first line.
    if (g_cap.kind == target::none && !g_cap.log_path.empty()) {
        const bool real_time = !clock_is_virtual() || (seeking() && !clock_stays_virtual());
        if (!frame_log_open(g_cap.log_path, real_time)) fatal("%s", frame_log_error().c_str());
    }
}

namespace {

// --overlay: the refresh as RGB with the viewer overlay's text drawn over its top left
// corner, as the window draws it (one dot a pixel at 320x200, two at 640x480). Only the
// PNG has it: the frame log's hash stays the show's own picture's.
bool add_overlay_png(const std::string& path, const visible_frame& frame) {
    const int w = frame.width, h = frame.height;
    g_cap.overlay_rgb.resize(size_t(w) * size_t(h) * 3);
    frame_rgb(frame, g_cap.overlay_rgb.data());
    const std::string text = viewer::overlay_source ? viewer::overlay_source() : std::string();
    draw_overlay_rgb(g_cap.overlay_rgb.data(), w, h, text, 1 + h / 400);
    return png_frames_add_rgb(path, w, h, g_cap.overlay_rgb.data());
}

}  // namespace

void capture_refresh(uint64_t k, uint64_t t_ns) {
    const options& o = current_options();
    end_policy_refresh(k, g_cap.kind != target::none);
    // Nothing after --until N (or the end of the module) is written: the refreshes of the
    // shut-down are not the show.
    const bool past_until = past_run_end(k);
    if (g_cap.prepared && !seeking() && !past_until && g_cap.failure.empty()) {
        if (!g_cap.opened) open_outputs();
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
            if (!frame_log_write(k, t_ns, frame, g_cap.cached_hash, f))
                output_failed(frame_log_error());
        }
        if (g_cap.kind == target::directory && frame_selected(o, int64_t(k))) {
            char name[32];
            std::snprintf(name, sizeof name, "/%06llu.png", (unsigned long long)k);
            if (o.overlay) {
                if (!add_overlay_png(g_cap.out + name, frame)) output_failed(png_frames_error());
            } else {
                // A refresh that shows the same image as the last PNG shares its encoding.
                const bool same = g_cap.png_generation == gen;
                g_cap.png_generation = gen;
                if (!png_frames_add(g_cap.out + name, w, h, frame.indices, frame.palette, same))
                    output_failed(png_frames_error());
            }
        }
        if (g_cap.kind == target::video && g_video->emit_until(t_ns) &&
            (fresh || !g_video->has_frame())) {
            g_video->set_frame(frame.indices, frame.palette, w, h, t_ns);
        }
        if (!g_cap.captured_any) release_early_sound(t_ns);
        if (!g_cap.captured_any) g_cap.first_t = t_ns, g_cap.first_k = k;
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

namespace {

// Frames of sound from the first refresh written to the end of refresh k.
uint64_t sound_frames_through(uint64_t k) {
    return sample_at(refresh_start_ns(k + 1)) - sample_at(g_cap.first_t);
}

// Removes every output of a render that kept nothing whole.
void remove_render() {
    ::unlink(g_cap.log_path.c_str());
    ::unlink(g_cap.wav_path.c_str());
    remove_frames_after(g_cap.out, -1);
    if (g_cap.made_dir) ::rmdir(g_cap.out.c_str());
}

// After a failed write the render directory is cut back to the last refresh that all
// its files hold whole (the frame log's line, the PNG, the sound to the refresh's end),
// or removed when there is none; the text says which, after the failure.
std::string salvage_directory() {
    int64_t last = int64_t(g_cap.last_k);
    const int64_t logged = frame_log_cut(g_cap.log_path, last);
    last = logged < 0 ? -1 : std::min(last, logged);
    for (const std::string& path : png_frames_failed()) {
        const int64_t k = frame_number(path);
        if (k >= 0) last = std::min(last, k - 1);
    }
    uint64_t on_disk = 0;
    if (g_cap.wav.f && !wav_frames_on_disk(g_cap.wav, on_disk)) last = -1;
    if (g_cap.wav.f)
        while (last >= int64_t(g_cap.first_k) && sound_frames_through(uint64_t(last)) > on_disk)
            --last;
    bool kept = last >= int64_t(g_cap.first_k);
    if (kept) {
        kept = frame_log_cut(g_cap.log_path, last) == last &&
               remove_frames_after(g_cap.out, last) &&
               (!g_cap.wav.f || wav_cut(g_cap.wav, sound_frames_through(uint64_t(last))));
    }
    if (g_cap.wav.f) std::fclose(g_cap.wav.f);
    g_cap.wav.f = nullptr;
    if (!kept) {
        remove_render();
        return "; nothing of the render was whole, so " + g_cap.out + " holds none of it";
    }
    return "; " + g_cap.out + " holds the refreshes " + std::to_string(g_cap.first_k) + " to " +
           std::to_string(last) + " (to " +
           clock_text(double(refresh_start_ns(uint64_t(last) + 1)) / 1e9, true) +
           " of show) only, each whole";
}

// After a failed write a --frame-log file keeps its whole lines.
std::string salvage_log() {
    const int64_t kept = frame_log_cut(g_cap.log_path, INT64_MAX);
    if (kept < 0) return "";
    return "; " + g_cap.log_path + " holds the refreshes up to " + std::to_string(kept) + " only";
}

// Closes the files; a failure here (the last block of the log, the WAV's header, the
// last PNGs) counts like one during the run.
void close_outputs(target kind) {
    if (!frame_log_close()) output_failed(frame_log_error());
    if (g_cap.wav.f && g_cap.failure.empty() && !wav_write_header(g_cap.wav))
        output_failed(cannot_write(g_cap.wav_path, errno));
    if (kind == target::directory && g_cap.opened && !png_frames_end())
        output_failed(png_frames_error());
    if (g_cap.wav.f && kind == target::video) {
        // The video export owns its soundtrack's file and closes it after the mux.
        std::fflush(g_cap.wav.f);
        g_cap.wav.f = nullptr;
    }
    if (g_cap.wav.f && g_cap.failure.empty()) {
        if (std::fclose(g_cap.wav.f) != 0) {
            // Reopened, to be cut back with the rest.
            g_cap.wav.f = std::fopen(g_cap.wav_path.c_str(), "r+b");
            output_failed(cannot_write(g_cap.wav_path, errno));
        } else {
            g_cap.wav.f = nullptr;
        }
    }
}

}  // namespace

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
        if (g_cap.made_dir) ::rmdir(g_cap.out.c_str());
        return;
    }
    const target kind = g_cap.kind;
    g_cap.kind = target::none;
    if (fatal_in_progress()) {
        // The run has failed: no mux, no summary; only nothing may stay behind.
        frame_log_close();
        if (g_cap.wav.f) {
            wav_write_header(g_cap.wav);
            if (kind == target::video)
                std::fflush(g_cap.wav.f);
            else
                std::fclose(g_cap.wav.f);
            g_cap.wav.f = nullptr;
        }
        detail::progress_end_line();
        if (kind == target::video) g_video->abandon();
        if (kind == target::directory && g_cap.opened) png_frames_end();
        if (kind == target::directory && !g_cap.opened && g_cap.made_dir)
            ::rmdir(g_cap.out.c_str());
        return;
    }
    close_outputs(kind);
    if (kind == target::directory && !g_cap.opened && g_cap.made_dir)
        ::rmdir(g_cap.out.c_str());  // nothing was written into it
    detail::progress_end_line();
    if (!g_cap.failure.empty()) {
        const std::string where = kind == target::directory && g_cap.opened ? salvage_directory()
                                  : kind == target::none                    ? salvage_log()
                                                                            : "";
        std::fprintf(stderr, "tarni: %s%s\n", g_cap.failure.c_str(), where.c_str());
        return;
    }
    if (kind == target::none) return;
    // The video lasts to the end of the last refresh written, so that refresh is seen.
    if (kind == target::video) g_video->finish(g_cap.last_end);
    if (!(kind == target::video && g_video->lost()) && g_cap.captured_any)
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
