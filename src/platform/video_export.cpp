// Video export: raw frames to ffmpeg through a pipe, then a mux with the soundtrack.
#include "platform/video_export.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/options.h"
#include "platform/process.h"
#include "platform/vpc.h"

namespace vpc::detail {
namespace {

// Turns screen changes into a constant-rate video. One ffmpeg process encodes raw frames from a
// pipe into a temporary file, and a second one joins that with the WAV, which the soundtrack sink
// writes meanwhile. The state keeps only the latest scaled picture, repeated for as long as it
// stays on screen. Callers therefore emit up to the time of a change before they set the new
// picture, and finish once at the end.
struct video_state {
    std::string out;
    std::string tmp;
    std::string wav_path;
    pid_t ffmpeg = -1;
    int fd = -1;
    std::vector<uint8_t> last_scaled;
    bool have_last = false;
    uint64_t out_frames = 0;
    bool failed = false;
};

video_state g_video;

constexpr int video_w = 1280, video_h = 960;

bool ends_with(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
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
        // A pipe may accept only part of a frame; the loop goes on with the rest, so frame
        // boundaries stay aligned.
        n -= size_t(r);
    }
    return true;
}

// Output frame j of the exported video starts at this show time.
uint64_t video_frame_time(uint64_t j) {
    if (current_options().fps == 60) return (j * 1000000000ull + 59) / 60;
    // Rounded up like the clock's refresh starts, so at the 70 Hz rate output frame j starts
    // exactly with refresh j: frame 1 at 14268124 ns.
    return (j * 359200ull * 40000ull + 1006) / 1007;  // the show's own 70.086 Hz
}

}  // namespace

bool is_video_name(const std::string& name) {
    return ends_with(name, ".mp4") || ends_with(name, ".mkv") || ends_with(name, ".webm");
}

std::string video_wav_path() {
    return g_video.wav_path;
}

void video_start(const std::string& out) {
    const options& o = current_options();
    if (!program_exists("ffmpeg"))
        fatal("exporting %s needs ffmpeg; install it with: apt-get install ffmpeg", out.c_str());
    g_video.out = out;
    g_video.tmp = out + ".video.mkv";
    g_video.wav_path = out + ".audio.wav";
    // The exact fraction keeps the video from drifting against the sound, as a rounded 70.086
    // would.
    std::string fps = o.fps == 60 ? "60" : "25175000/359200";
    bool webm = ends_with(out, ".webm");
    std::vector<std::string> args = {
        "ffmpeg",    "-y",
        "-loglevel", "error",
        "-f",        "rawvideo",
        "-pix_fmt",  "rgb24",
        "-s",        std::to_string(video_w) + "x" + std::to_string(video_h),
        "-r",        fps,
        "-i",        "-"};
    if (webm) {
        for (const char* a : {"-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "30", "-row-mt", "1"})
            args.push_back(a);
    } else {
        for (const char* a :
             {"-c:v", "libx264", "-preset", "medium", "-crf", "16", "-pix_fmt", "yuv420p"})
            args.push_back(a);
    }
    args.push_back(g_video.tmp);
    g_video.ffmpeg = spawn(args, &g_video.fd);
    if (g_video.ffmpeg < 0) fatal("cannot start ffmpeg for %s", out.c_str());
    // Without this, a write after ffmpeg has exited would kill the renderer; now write_all returns
    // false.
    std::signal(SIGPIPE, SIG_IGN);
    g_video.last_scaled.resize(size_t(video_w) * video_h * 3);
}

bool video_has_frame() {
    return g_video.have_last;
}

void video_set_frame(const uint8_t* rgb, int width, int height) {
    scale_to_video(rgb, width, height, g_video.last_scaled.data());
    g_video.have_last = true;
}

void video_emit_until(uint64_t t) {
    if (!g_video.have_last || g_video.failed) return;
    // Strictly less: a frame starting exactly at t belongs to the picture set next. That is why
    // the capture code finishes with its last time plus 1, to include the last refresh.
    while (video_frame_time(g_video.out_frames) < t) {
        if (!write_all(g_video.fd, g_video.last_scaled.data(), g_video.last_scaled.size())) {
            std::fprintf(stderr,
                         "\ntarni: ffmpeg stopped taking frames; the video is incomplete\n");
            g_video.failed = true;
            return;
        }
        ++g_video.out_frames;
    }
}

void video_finish(uint64_t t) {
    video_emit_until(t);
    // Closing the pipe is ffmpeg's end of input; waiting first would hang both processes.
    close(g_video.fd);
    int rc = wait_for(g_video.ffmpeg);
    if (rc != 0 || g_video.failed) {
        std::fprintf(stderr, "tarni: ffmpeg failed encoding %s\n", g_video.out.c_str());
    } else {
        std::fprintf(stderr, "muxing %s\n", g_video.out.c_str());
        bool webm = ends_with(g_video.out, ".webm");
        std::vector<std::string> args = {"ffmpeg", "-y", "-loglevel", "error", "-i", g_video.tmp};
        // The WAV exists only if the sink was opened; otherwise the video is written without
        // sound.
        bool have_audio = access(g_video.wav_path.c_str(), R_OK) == 0;
        if (have_audio) {
            args.push_back("-i");
            args.push_back(g_video.wav_path);
        }
        // The pictures are already encoded, so this pass copies them and encodes only the sound.
        for (const char* a : {"-c:v", "copy"}) args.push_back(a);
        if (have_audio) {
            for (const char* a : {"-c:a", webm ? "libopus" : "aac", "-b:a", "192k"})
                args.push_back(a);
        }
        args.push_back(g_video.out);
        pid_t pid = spawn(args, nullptr);
        if (pid < 0 || wait_for(pid) != 0)
            std::fprintf(stderr, "tarni: ffmpeg could not write %s\n", g_video.out.c_str());
        else
            std::fprintf(stderr, "wrote %s\n", g_video.out.c_str());
    }
    std::remove(g_video.tmp.c_str());
    std::remove(g_video.wav_path.c_str());
}

}  // namespace vpc::detail
