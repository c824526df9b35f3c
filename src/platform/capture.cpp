// Captures of the visible screen: the frame log, PNG frames, video export, and the
// soundtrack sink of the offline renderer.
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include "platform/vpc.h"
#include "platform/vpc_internal.h"

extern char** environ;

namespace vpc {
namespace {

enum class target { none, directory, video };

struct wav_writer {
    FILE* f = nullptr;
    int rate = 44100, channels = 2;
    uint64_t frames = 0;
};

struct capture_state {
    target kind = target::none;
    std::string out;  // directory or video file
    FILE* log = nullptr;
    uint64_t cached_generation = 0;
    uint64_t cached_hash = 0;
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> indices;
    uint8_t palette[768] = {};
    wav_writer wav;
    std::string wav_path;
    // video export
    pid_t ffmpeg = -1;
    int ffmpeg_fd = -1;
    std::string video_tmp;
    std::vector<uint8_t> scaled, last_scaled;
    bool have_last = false;
    uint64_t out_frames = 0;
    bool failed = false;
    // progress
    std::chrono::steady_clock::time_point wall_start, last_progress;
    uint64_t last_k = 0, last_t = 0;
};

capture_state g_cap;
void (*g_fields)(int32_t[6]) = nullptr;
int32_t (*g_stage)() = nullptr;

constexpr int video_w = 1280, video_h = 960;

bool ends_with(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

void put_le(FILE* f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(int((v >> (8 * i)) & 255), f);
}

void wav_header(wav_writer& w) {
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

bool program_exists(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    for (const char* dir = path;; ++dir) {
        const char* end = std::strchr(dir, ':');
        size_t len = end ? size_t(end - dir) : std::strlen(dir);
        char full[4096];
        int n = len ? std::snprintf(full, sizeof full, "%.*s/%s", int(len), dir, name)
                    : std::snprintf(full, sizeof full, "./%s", name);
        if (n > 0 && size_t(n) < sizeof full && access(full, X_OK) == 0) return true;
        if (!end) return false;
        dir = end;
    }
}

// Runs a program with an argument list (never through a shell, so file names are
// passed as they are). stdin_fd receives a pipe to its standard input if non-null.
pid_t spawn(const std::vector<std::string>& args, int* stdin_fd) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (stdin_fd) {
        if (pipe(fds) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    }
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (stdin_fd) {
        close(fds[0]);
        if (rc != 0) {
            close(fds[1]);
            return -1;
        }
        *stdin_fd = fds[1];
    }
    return rc == 0 ? pid : -1;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

void scale_to_video(const uint8_t* rgb, int w, int h, uint8_t* out) {
    for (int y = 0; y < video_h; ++y) {
        const uint8_t* src = rgb + size_t(y * h / video_h) * size_t(w) * 3;
        uint8_t* dst = out + size_t(y) * video_w * 3;
        for (int x = 0; x < video_w; ++x) std::memcpy(dst + 3 * x, src + 3 * (x * w / video_w), 3);
    }
}

bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n) {
        ssize_t r = write(fd, p, n);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += r;
        n -= size_t(r);
    }
    return true;
}

// Output frame j of the exported video starts at this show time.
uint64_t video_frame_time(uint64_t j) {
    if (current_options().fps == 60) return (j * 1000000000ull + 59) / 60;
    return (j * 359200ull * 40000ull + 1006) / 1007;  // the show's own 70.086 Hz
}

void emit_video_until(uint64_t t) {
    if (!g_cap.have_last || g_cap.failed) return;
    while (video_frame_time(g_cap.out_frames) < t) {
        if (!write_all(g_cap.ffmpeg_fd, g_cap.last_scaled.data(), g_cap.last_scaled.size())) {
            std::fprintf(stderr,
                         "\ntarni: ffmpeg stopped taking frames; the video is incomplete\n");
            g_cap.failed = true;
            return;
        }
        ++g_cap.out_frames;
    }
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

void on_signal(int) {
    request_quit();
}

}  // namespace

void set_frame_fields(void (*fields)(int32_t[6])) {
    g_fields = fields;
}
void set_stage_reader(int32_t (*stage)()) {
    g_stage = stage;
    detail::start_seek(current_options().start_stage, stage);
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
    wav_header(g_cap.wav);
}

void audio_sink_write(const int16_t* interleaved, size_t frames) {
    if (!g_cap.wav.f || seeking()) return;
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

void platform_start() {
    const options& o = current_options();
    set_data_dir(o.data_dir);
    // Ctrl+C and SIGTERM end the show through its own shut-down; SDL must not take
    // the signals over when the music kit or the window starts it.
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    if (!o.render_out.empty()) {
        use_virtual_clock(true);
        detail::capture_start();
    } else if (!o.frame_log.empty()) {
        detail::capture_start();
    }
}

void platform_finish() {
    detail::capture_finish();
    detail::window_destroy();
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
        if (ends_with(o.render_out, ".mp4") || ends_with(o.render_out, ".mkv") ||
            ends_with(o.render_out, ".webm")) {
            if (!program_exists("ffmpeg"))
                fatal("exporting %s needs ffmpeg; install it with: apt-get install ffmpeg",
                      o.render_out.c_str());
            g_cap.kind = target::video;
            g_cap.video_tmp = o.render_out + ".video.mkv";
            g_cap.wav_path = o.render_out + ".audio.wav";
            std::string fps = o.fps == 60 ? "60" : "25175000/359200";
            bool webm = ends_with(o.render_out, ".webm");
            std::vector<std::string> args = {
                "ffmpeg",    "-y",
                "-loglevel", "error",
                "-f",        "rawvideo",
                "-pix_fmt",  "rgb24",
                "-s",        std::to_string(video_w) + "x" + std::to_string(video_h),
                "-r",        fps,
                "-i",        "-"};
            if (webm) {
                for (const char* a :
                     {"-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "30", "-row-mt", "1"})
                    args.push_back(a);
            } else {
                for (const char* a :
                     {"-c:v", "libx264", "-preset", "medium", "-crf", "16", "-pix_fmt", "yuv420p"})
                    args.push_back(a);
            }
            args.push_back(g_cap.video_tmp);
            g_cap.ffmpeg = spawn(args, &g_cap.ffmpeg_fd);
            if (g_cap.ffmpeg < 0) fatal("cannot start ffmpeg for %s", o.render_out.c_str());
            std::signal(SIGPIPE, SIG_IGN);
            g_cap.scaled.resize(size_t(video_w) * video_h * 3);
            g_cap.last_scaled.resize(g_cap.scaled.size());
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
    if (!log_path.empty()) {
        g_cap.log = std::fopen(log_path.c_str(), "w");
        if (!g_cap.log) fatal("cannot write %s: %s", log_path.c_str(), std::strerror(errno));
        std::fputs("frame time_ms mode cue0 cue1 cue2 cue3 cue5 cue7 hash\n", g_cap.log);
    }
}

void capture_refresh(uint64_t k, uint64_t t_ns) {
    const options& o = current_options();
    // Nothing after --until N is written: the refreshes of the shut-down are not the show.
    const bool past_until = o.until >= 0 && int64_t(k) > o.until;
    if (capture_active() && !seeking() && !past_until) {
        const int w = screen_width(), h = screen_height();
        const size_t n = size_t(w) * size_t(h);
        uint64_t gen = visible_generation();
        bool fresh = gen != g_cap.cached_generation;
        if (fresh) {
            g_cap.rgb.resize(n * 3);
            visible_rgb(g_cap.rgb.data());
            g_cap.cached_hash = hash64(g_cap.rgb.data(), g_cap.rgb.size());
            g_cap.cached_generation = gen;
        }
        if (g_cap.log) {
            int32_t f[6] = {0, 0, 0, 0, 0, 0};
            if (g_fields) g_fields(f);
            const char* mode = current_mode() == video_mode::text     ? "text"
                               : current_mode() == video_mode::mode13 ? "13h"
                                                                      : "101h";
            std::fprintf(g_cap.log, "%llu %llu.%03llu %s %d %d %d %d %d %d %016llx\n",
                         (unsigned long long)k, (unsigned long long)(t_ns / 1000000),
                         (unsigned long long)(t_ns / 1000 % 1000), mode, f[0], f[1], f[2], f[3],
                         f[4], f[5], (unsigned long long)g_cap.cached_hash);
        }
        if (g_cap.kind == target::directory && frame_selected(o, int64_t(k))) {
            g_cap.indices.resize(n);
            visible_indexed(g_cap.indices.data(), g_cap.palette);
            char name[32];
            std::snprintf(name, sizeof name, "/%06llu.png", (unsigned long long)k);
            if (!write_png_indexed(g_cap.out + name, w, h, g_cap.indices.data(), g_cap.palette))
                fatal("cannot write %s%s", g_cap.out.c_str(), name);
        }
        if (g_cap.kind == target::video) {
            emit_video_until(t_ns);
            if (fresh || !g_cap.have_last) {
                if (g_cap.rgb.size() != n * 3) {
                    g_cap.rgb.resize(n * 3);
                    visible_rgb(g_cap.rgb.data());
                }
                scale_to_video(g_cap.rgb.data(), w, h, g_cap.last_scaled.data());
                g_cap.have_last = true;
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
        wav_header(g_cap.wav);
        std::fclose(g_cap.wav.f);
        g_cap.wav.f = nullptr;
    }
    if (g_cap.kind == target::none) return;
    if (g_cap.last_t > 0) progress(g_cap.last_k, g_cap.last_t, true);
    if (g_cap.kind == target::video) {
        emit_video_until(g_cap.last_t + 1);
        close(g_cap.ffmpeg_fd);
        int rc = wait_for(g_cap.ffmpeg);
        if (rc != 0 || g_cap.failed) {
            std::fprintf(stderr, "tarni: ffmpeg failed encoding %s\n", g_cap.out.c_str());
        } else {
            std::fprintf(stderr, "muxing %s\n", g_cap.out.c_str());
            bool webm = ends_with(g_cap.out, ".webm");
            std::vector<std::string> args = {"ffmpeg", "-y", "-loglevel",
                                             "error",  "-i", g_cap.video_tmp};
            bool have_audio = access(g_cap.wav_path.c_str(), R_OK) == 0;
            if (have_audio) {
                args.push_back("-i");
                args.push_back(g_cap.wav_path);
            }
            for (const char* a : {"-c:v", "copy"}) args.push_back(a);
            if (have_audio) {
                for (const char* a : {"-c:a", webm ? "libopus" : "aac", "-b:a", "192k"})
                    args.push_back(a);
            }
            args.push_back(g_cap.out);
            pid_t pid = spawn(args, nullptr);
            if (pid < 0 || wait_for(pid) != 0)
                std::fprintf(stderr, "tarni: ffmpeg could not write %s\n", g_cap.out.c_str());
            else
                std::fprintf(stderr, "wrote %s\n", g_cap.out.c_str());
        }
        std::remove(g_cap.video_tmp.c_str());
        std::remove(g_cap.wav_path.c_str());
    }
    g_cap.kind = target::none;
}

uint64_t hash64(const uint8_t* data, size_t size) {
    // Word-at-a-time multiply-xorshift: fast, and the same on every machine.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ size;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, 8);  // little-endian machines only, like the show
        h ^= w;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    for (; i < size; ++i) {
        h ^= data[i];
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 29;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

bool write_png_indexed(const std::string& path, int width, int height, const uint8_t* indices,
                       const uint8_t* rgb_palette) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, uint32_t(width), uint32_t(height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color pal[256];
    for (int i = 0; i < 256; ++i) {
        pal[i].red = rgb_palette[3 * i];
        pal[i].green = rgb_palette[3 * i + 1];
        pal[i].blue = rgb_palette[3 * i + 2];
    }
    png_set_PLTE(png, info, pal, 256);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(indices + size_t(y) * size_t(width)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

}  // namespace detail
}  // namespace vpc
