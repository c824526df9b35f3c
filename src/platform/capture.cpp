// Captures of the visible screen: the frame log, PNG frames, video frames, and the
// soundtrack sink of the offline renderer.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio_sink.h"
#include "platform/clock.h"
#include "platform/options.h"
#include "platform/video_export.h"
#include "platform/vpc.h"
#include "platform/vpc_internal.h"
#include "platform/wav_writer.h"

namespace vpc {
namespace {

enum class target { none, directory, video };

struct capture_state {
    target kind = target::none;
    std::string out;  // directory or video file
    FILE* log = nullptr;
    // The refresh being captured, unconverted, and its hash, kept while the visible
    // generation stays the same; the RGB image only when a video frame needs it.
    detail::visible_frame frame;
    uint64_t cached_generation = 0;
    uint64_t cached_hash = 0;
    bool hash_valid = false;
    std::vector<uint8_t> rgb;
    uint64_t rgb_generation = 0;
    detail::wav_writer wav;
    std::string wav_path;
    bool wav_full = false;     // the WAV reached its size limit; the rest is dropped
    std::string end_message;   // why the render ended early, printed when it is finished
    int64_t end_refresh = -1;  // the last refresh written when the render ended early
    // progress
    std::chrono::steady_clock::time_point wall_start, last_progress;
    uint64_t last_k = 0, last_t = 0;
};

capture_state g_cap;
void (*g_fields)(int32_t[6]) = nullptr;
int32_t (*g_stage)() = nullptr;
bool (*g_module_ended)() = nullptr;
int32_t g_last_stage = 0;
bool g_module_end_reported = false;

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

// Our own outputs of an earlier render: NNNNNN.png, frames.log and audio.wav.
bool is_render_output(const char* name) {
    if (!std::strcmp(name, "frames.log") || !std::strcmp(name, "audio.wav")) return true;
    size_t digits = 0;
    while (name[digits] >= '0' && name[digits] <= '9') ++digits;
    return digits >= 6 && !std::strcmp(name + digits, ".png");
}

// A new render into a directory never mixes with the frames of an earlier one.
void remove_stale_outputs(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    int removed = 0;
    while (dirent* e = readdir(d)) {
        if (!is_render_output(e->d_name)) continue;
        const std::string path = dir + "/" + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (unlink(path.c_str()) != 0)
            fatal("cannot remove %s of an earlier render: %s", path.c_str(), std::strerror(errno));
        ++removed;
    }
    closedir(d);
    if (removed > 0)
        std::fprintf(stderr, "tarni: removed %d file%s of an earlier render from %s\n", removed,
                     removed == 1 ? "" : "s", dir.c_str());
}

// With virtual time, a module that has played to its end while the show has not reached
// its last stage would keep the show where it is for ever (no more cues come, or they
// only repeat): the render, or the seek, ends here as a failure.
void check_module_end(uint64_t k) {
    if (g_module_end_reported || !g_module_ended || !g_stage || !clock_is_virtual()) return;
    const options& o = current_options();
    const int32_t stage = g_stage();
    const bool seek_short = seeking() && stage < o.start_stage;
    if (!seek_short && stage >= g_last_stage) return;
    if (!g_module_ended()) return;
    g_module_end_reported = true;
    g_cap.end_refresh = int64_t(k);
    char text[256];
    if (seek_short)
        std::snprintf(text, sizeof text,
                      "tarni: the module played to its end at stage %d, before stage %d of "
                      "--start-stage; stopping\n",
                      int(stage), o.start_stage);
    else
        std::snprintf(text, sizeof text,
                      "tarni: the module played to its end at stage %d, before the show's last "
                      "stage %d (its sync commands never get there); the render stops here\n",
                      int(stage), int(g_last_stage));
    g_cap.end_message = text;  // after the render's last progress line
    if (g_cap.kind == target::none) {
        std::fputs(text, stderr);
        g_cap.end_message.clear();
    }
    record_failure();
    request_quit();
}

void progress(uint64_t k, uint64_t t, bool final_line) {
    auto now = std::chrono::steady_clock::now();
    if (!final_line && now - g_cap.last_progress < std::chrono::milliseconds(500)) return;
    g_cap.last_progress = now;
    double wall = std::chrono::duration<double>(now - g_cap.wall_start).count();
    double show = double(t) / 1e9;
    int stage = g_stage ? g_stage() : 0;
    std::fprintf(stderr,
                 "\rrendering: %02d:%04.1f of show, refresh %llu, stage %d, %.1fx real time ",
                 int(show / 60), show - 60 * int(show / 60), (unsigned long long)k, stage,
                 wall > 0 ? show / wall : 0.0);
    if (final_line) std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

void set_frame_fields(void (*fields)(int32_t[6])) {
    g_fields = fields;
}
void set_stage_reader(int32_t (*stage)()) {
    g_stage = stage;
    detail::start_seek(current_options().start_stage, stage);
}

void set_module_end_check(bool (*ended)(), int32_t last_stage) {
    g_module_ended = ended;
    g_last_stage = last_stage;
}

bool audio_sink_wanted() {
    return g_cap.kind != target::none;
}

void audio_sink_open(int rate, int channels) {
    if (g_cap.kind == target::none || g_cap.wav.f) return;
    g_cap.wav.f = std::fopen(g_cap.wav_path.c_str(), "wb");
    if (!g_cap.wav.f) fatal("cannot write %s: %s", g_cap.wav_path.c_str(), std::strerror(errno));
    g_cap.wav.rate = rate;
    g_cap.wav.channels = channels;
    detail::wav_write_header(g_cap.wav);
}

void audio_sink_write(const int16_t* interleaved, size_t frames) {
    if (!g_cap.wav.f || seeking() || g_cap.wav_full) return;
    if (const uint64_t fit = detail::wav_frames_that_fit(g_cap.wav, frames); fit < frames) {
        // The 32-bit sizes of a WAV file would wrap: end the render with a valid file.
        g_cap.wav_full = true;
        frames = size_t(fit);
        g_cap.end_message = "tarni: " + g_cap.wav_path +
                            " reached the 4 GiB a WAV file can hold; the render stops here\n";
        record_failure();
        request_quit();
    }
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

namespace detail {

bool capture_active() {
    return g_cap.kind != target::none || g_cap.log;
}

void capture_start() {
    const options& o = current_options();
    g_cap.wall_start = g_cap.last_progress = std::chrono::steady_clock::now();
    std::string log_path;
    if (!o.render_out.empty()) {
        g_cap.out = o.render_out;
        if (is_video_name(o.render_out)) {
            g_cap.kind = target::video;
            video_start(o.render_out);
            g_cap.wav_path = video_wav_path();
        } else {
            g_cap.kind = target::directory;
            if (mkdir(o.render_out.c_str(), 0777) != 0 && errno != EEXIST)
                fatal("cannot create the render directory %s: %s", o.render_out.c_str(),
                      std::strerror(errno));
            struct stat st;
            if (stat(o.render_out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                fatal("%s is not a directory", o.render_out.c_str());
            remove_stale_outputs(o.render_out);
            log_path = o.render_out + "/frames.log";
            g_cap.wav_path = o.render_out + "/audio.wav";
        }
    } else {
        log_path = o.frame_log;
    }
    if (!log_path.empty()) {
        g_cap.log = std::fopen(log_path.c_str(), "w");
        if (!g_cap.log) fatal("cannot write %s: %s", log_path.c_str(), std::strerror(errno));
        std::fputs("frame time_ms mode cue0 cue1 cue2 cue3 cue5 cue7 hash\n", g_cap.log);
    }
}

void capture_refresh(uint64_t k, uint64_t t_ns) {
    const options& o = current_options();
    check_module_end(k);
    // Nothing after --until N (or the end of the module) is written: the refreshes of the
    // shut-down are not the show.
    const bool past_until = (o.until >= 0 && int64_t(k) > o.until) ||
                            (g_cap.end_refresh >= 0 && int64_t(k) > g_cap.end_refresh);
    if (capture_active() && !seeking() && !past_until) {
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
        if (g_cap.log) {
            if (!g_cap.hash_valid) {
                g_cap.cached_hash = frame_hash(frame);
                g_cap.hash_valid = true;
            }
            int32_t f[6] = {0, 0, 0, 0, 0, 0};
            if (g_fields) g_fields(f);
            const char* mode = frame.mode == video_mode::text     ? "text"
                               : frame.mode == video_mode::mode13 ? "13h"
                                                                  : "101h";
            std::fprintf(g_cap.log, "%llu %llu.%03llu %s %d %d %d %d %d %d %016llx\n",
                         (unsigned long long)k, (unsigned long long)(t_ns / 1000000),
                         (unsigned long long)(t_ns / 1000 % 1000), mode, f[0], f[1], f[2], f[3],
                         f[4], f[5], (unsigned long long)g_cap.cached_hash);
        }
        if (g_cap.kind == target::directory && frame_selected(o, int64_t(k))) {
            char name[32];
            std::snprintf(name, sizeof name, "/%06llu.png", (unsigned long long)k);
            if (!write_png_indexed(g_cap.out + name, w, h, frame.indices, frame.palette))
                fatal("cannot write %s%s", g_cap.out.c_str(), name);
        }
        if (g_cap.kind == target::video) {
            video_emit_until(t_ns);
            if (fresh || !video_has_frame()) {
                if (g_cap.rgb_generation != gen) {
                    g_cap.rgb.resize(size_t(w) * size_t(h) * 3);
                    frame_rgb(frame, g_cap.rgb.data());
                    g_cap.rgb_generation = gen;
                }
                video_set_frame(g_cap.rgb.data(), w, h);
            }
        }
        g_cap.last_k = k;
        g_cap.last_t = t_ns;
        if (g_cap.kind != target::none) progress(k, t_ns, false);
    }
    if (o.until >= 0 && int64_t(k) >= o.until) request_quit();
}

void capture_finish() {
    if (g_cap.log) {
        std::fclose(g_cap.log);
        g_cap.log = nullptr;
    }
    if (g_cap.wav.f) {
        wav_write_header(g_cap.wav);
        std::fclose(g_cap.wav.f);
        g_cap.wav.f = nullptr;
    }
    if (g_cap.kind == target::none) return;
    if (g_cap.last_t > 0) progress(g_cap.last_k, g_cap.last_t, true);
    std::fputs(g_cap.end_message.c_str(), stderr);
    g_cap.end_message.clear();
    const int status = run_exit_status();
    if (g_cap.kind == target::directory && status > 128) {
        // The files are valid, but they end where the signal came: say so.
        std::fprintf(stderr,
                     "tarni: render interrupted by %s at refresh %llu (stage %d): %s holds the "
                     "refreshes up to there only\n",
                     signal_name(status - 128), (unsigned long long)g_cap.last_k,
                     g_stage ? int(g_stage()) : 0, g_cap.out.c_str());
    }
    if (g_cap.kind == target::video) video_finish(g_cap.last_t + 1);
    g_cap.kind = target::none;
}

}  // namespace detail
}  // namespace vpc
