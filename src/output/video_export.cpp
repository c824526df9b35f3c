// Video export: native-size paletted frames piped to ffmpeg as a BMP stream, which
// scales them by nearest neighbour to 1280x960 and encodes; at the end a second
// ffmpeg muxes the video with the soundtrack.
//
// Why BMP: the show switches between 320x200 and 640x480 mid-stream, and a raw
// video stream has one size. Each BMP carries its own size and palette, ffmpeg's
// filter graph follows the change, and 8-bit paletted pixels are the smallest exact
// form of a frame (64 KiB at 320x200, a fourteenth of the old 1280x960 RGB frames).
//
// Temporary files (the encoded video, the soundtrack, the mux output) are unnamed
// (O_TMPFILE) where the file system allows, so not even a SIGKILL leaves one
// behind; the children get them as /dev/fd/N. The finished video is linked into
// place only when complete.
#include "output/video_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "output/process.h"
#include "output/progress.h"
#include "output/temp_file.h"
#include "vpc/options.h"
#include "vpc/refresh_timing.h"
#include "vpc/vpc.h"

namespace vpc::detail {
namespace {

constexpr int video_w = 1280, video_h = 960;
// The show's refresh at 70 Hz, in clocks of the dot clock.
constexpr uint64_t refresh_clocks = timing::period_70hz;
using timing::dot_clock_hz;
// An encoder that takes no frame for this long is taken for hung.
constexpr int stall_limit_ms = 60000;

enum class container { mp4, mkv, webm };

struct video_state {
    std::string out;
    container kind = container::mp4;
    bool lossless = false;
    int fps = 70;
    temp_file video, audio, muxed;
    FILE* wav = nullptr;
    pid_t encoder = -1;
    int pipe_fd = -1;
    std::vector<uint8_t> bmp;  // the current frame, as the encoder takes it
    bool have_frame = false;
    uint64_t t0 = 0;  // show time of output frame 0
    uint64_t clocks0 = 0;
    uint64_t out_frames = 0;
    bool failed = false;   // the export is lost (message printed, failure recorded)
    bool stopped = false;  // a signal ended the writing early
    bool done = false;
};

video_state g_video;

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool signalled() {
    return run_exit_status() >= 128;
}

// Output frame j starts at this show time.
uint64_t frame_time(uint64_t j) {
    if (g_video.fps == 60) return g_video.t0 + (j * 1000000000ull + 59) / 60;
    return timing::pixel_clocks_to_ns_ceil(g_video.clocks0 + j * refresh_clocks);
}

// "12:34.5" for a duration of n output frames.
std::string duration_text(uint64_t frames) {
    double s = g_video.fps == 60 ? double(frames) / 60
                                 : double(frames) * double(refresh_clocks) / double(dot_clock_hz);
    return clock_text(s, true);
}

// The exact duration of n output frames in seconds, for ffmpeg's -t.
std::string duration_arg(uint64_t frames) {
    char text[48];
    if (g_video.fps == 60)
        std::snprintf(text, sizeof text, "%.9f", double(frames) / 60);
    else
        std::snprintf(text, sizeof text, "%.9f",
                      double(frames) * double(refresh_clocks) / double(dot_clock_hz));
    return text;
}

void put_le(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// One 8-bit paletted BMP (bottom-up rows padded to 4 bytes, the palette as BGRX).
void encode_bmp(std::vector<uint8_t>& b, const uint8_t* indices, const uint8_t* pal, int w, int h) {
    const size_t stride = (size_t(w) + 3) & ~size_t(3);
    const size_t header = 14 + 40 + 1024, pixels = stride * size_t(h);
    b.assign(header + pixels, 0);
    b[0] = 'B';
    b[1] = 'M';
    put_le(b, 2, uint32_t(header + pixels), 4);
    put_le(b, 10, uint32_t(header), 4);
    put_le(b, 14, 40, 4);
    put_le(b, 18, uint32_t(w), 4);
    put_le(b, 22, uint32_t(h), 4);
    put_le(b, 26, 1, 2);
    put_le(b, 28, 8, 2);
    put_le(b, 34, uint32_t(pixels), 4);
    put_le(b, 38, 2835, 4);
    put_le(b, 42, 2835, 4);
    put_le(b, 46, 256, 4);
    put_le(b, 50, 256, 4);
    for (int i = 0; i < 256; ++i) {
        b[54 + 4 * size_t(i)] = pal[3 * i + 2];
        b[55 + 4 * size_t(i)] = pal[3 * i + 1];
        b[56 + 4 * size_t(i)] = pal[3 * i];
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(b.data() + header + size_t(h - 1 - y) * stride, indices + size_t(y) * size_t(w),
                    size_t(w));
}

// The soundtrack's file stays open while the capture may still write to it: until
// video_finish or video_abandon.
void discard_temporaries(bool soundtrack = true) {
    if (g_video.wav && soundtrack) {
        std::fclose(g_video.wav);  // closes g_video.audio.fd too
        g_video.wav = nullptr;
        g_video.audio.fd = -1;
    }
    g_video.video.discard();
    g_video.audio.discard();
    g_video.muxed.discard();
}

void close_pipe() {
    if (g_video.pipe_fd >= 0) close(g_video.pipe_fd);
    g_video.pipe_fd = -1;
}

// The export is lost: stop the encoder, remove the temporaries, end the show.
void lose_export(const std::string& why) {
    close_pipe();
    kill_and_reap(g_video.encoder);
    g_video.encoder = -1;
    discard_temporaries(g_video.done);
    end_progress_line();
    std::fprintf(stderr, "tarni: %s; nothing written to %s\n", why.c_str(), g_video.out.c_str());
    g_video.failed = true;
    record_failure();
    request_quit();
}

// Waits for a child to end by itself within timeout_ms, else kills it; its status.
int finish_child(pid_t pid, int timeout_ms, bool* timed_out) {
    int status = 0;
    *timed_out = false;
    if (wait_for_within(pid, timeout_ms, &status)) return status;
    *timed_out = true;
    kill_and_reap(pid);
    return 128 + SIGKILL;
}

std::vector<std::string> encoder_args(const std::string& output) {
    const std::string rate = g_video.fps == 60 ? "60" : "25175000/359200";
    std::vector<std::string> a = {"ffmpeg",     "-nostdin", "-hide_banner", "-loglevel", "error",
                                  "-y",         "-f",       "image2pipe",   "-c:v",      "bmp",
                                  "-framerate", rate,       "-i",           "-"};
    const std::string size = std::to_string(video_w) + ":" + std::to_string(video_h);
    if (g_video.lossless) {
        // Exact RGB: the palette is looked up before scaling so nothing passes YUV.
        for (const char* s : {"-vf"}) a.push_back(s);
        a.push_back("format=rgb24,scale=" + size + ":flags=neighbor,format=bgr0");
        for (const char* s : {"-c:v", "ffv1", "-level", "3", "-slices", "16", "-slicecrc", "1",
                              "-g", "70", "-threads", "8"})
            a.push_back(s);
    } else {
        // BT.709 matrix and tags: what players assume for a picture of this size.
        a.push_back("-vf");
        a.push_back("scale=" + size +
                    ":flags=neighbor:out_color_matrix=bt709:out_range=tv,format=yuv420p");
        if (g_video.kind == container::webm) {
            for (const char* s :
                 {"-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "30", "-deadline", "good", "-cpu-used",
                  "4", "-row-mt", "1", "-tile-columns", "2", "-threads", "8"})
                a.push_back(s);
        } else {
            // veryfast with the animation tuning keeps flat areas clean, and CRF 18 is
            // near transparent for this picture (41-50 dB PSNR by part). The big
            // pixel blocks of an upscaled 320x200 picture gain little from a finer
            // motion search or small partitions, and the deblocking filter only
            // softens their sharp edges: one reference, two B-frames, the simplest
            // search, no sub-partitions, 8x8 transform or weighted prediction and no
            // deblocking take half the encoder's time, for about 3% more bytes and a
            // slightly higher PSNR.
            for (const char* s :
                 {"-c:v", "libx264", "-preset", "veryfast", "-tune", "animation", "-crf", "18",
                  "-x264-params",
                  "ref=1:bframes=2:subme=1:me=dia:trellis=0:partitions=none:no-8x8dct=1:"
                  "weightp=0:no-deblock=1"})
                a.push_back(s);
        }
        for (const char* s : {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
                              "bt709", "-color_range", "tv"})
            a.push_back(s);
    }
    // NUT keeps the exact frame rate (Matroska would round the times to milliseconds).
    for (const char* s : {"-f", "nut"}) a.push_back(s);
    a.push_back(output);
    return a;
}

}  // namespace

FILE* video_wav_file() {
    return g_video.wav;
}

void video_start(const std::string& out) {
    const options& o = current_options();
    if (!program_exists("ffmpeg"))
        fatal("exporting %s needs ffmpeg; install it with: apt-get install ffmpeg", out.c_str());
    struct stat st;
    if (stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        fatal("%s is a directory; name the video file", out.c_str());
    g_video = video_state{};
    g_video.out = out;
    g_video.kind = ends_with(out, ".webm")  ? container::webm
                   : ends_with(out, ".mkv") ? container::mkv
                                            : container::mp4;
    g_video.lossless = o.quality == options::video_quality::lossless;
    g_video.fps = o.fps;
    const std::string dir = directory_of(out);
    if (!g_video.video.create(dir, out + ".tarni-video.tmp") ||
        !g_video.audio.create(dir, out + ".tarni-audio.tmp")) {
        int e = errno;
        discard_temporaries();
        fatal("cannot write in %s: %s", dir.c_str(), std::strerror(e));
    }
    g_video.wav = fdopen(g_video.audio.fd, "w+b");
    if (!g_video.wav) fatal("cannot write in %s: %s", dir.c_str(), std::strerror(errno));
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<int> pass;
    if (g_video.video.named.empty()) pass.push_back(g_video.video.fd);
    g_video.encoder = spawn(encoder_args(g_video.video.child_path(3)), &g_video.pipe_fd, pass);
    if (g_video.encoder < 0) {
        discard_temporaries();
        fatal("cannot start ffmpeg for %s", out.c_str());
    }
    // Whatever way the program ends, no encoder or temporary file stays behind.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit([] {
            if (!g_video.done && !g_video.out.empty()) video_abandon();
        });
    }
}

bool video_has_frame() {
    return g_video.have_frame;
}

void video_set_frame(const uint8_t* indices, const uint8_t* rgb_palette, int width, int height,
                     uint64_t t) {
    if (!g_video.have_frame) {
        // The video starts with the first refresh captured (the seek target, if any).
        g_video.t0 = t;
        g_video.clocks0 = timing::ns_to_pixel_clocks(t);
    }
    encode_bmp(g_video.bmp, indices, rgb_palette, width, height);
    g_video.have_frame = true;
}

bool video_emit_until(uint64_t t) {
    if (g_video.failed) return false;
    if (!g_video.have_frame || g_video.stopped || g_video.done) return true;
    while (frame_time(g_video.out_frames) < t) {
        switch (write_all(g_video.pipe_fd, g_video.bmp.data(), g_video.bmp.size(), stall_limit_ms,
                          signalled)) {
            case write_result::ok:
                ++g_video.out_frames;
                break;
            case write_result::stopped:
                g_video.stopped = true;
                return true;
            case write_result::stalled:
                lose_export("ffmpeg took no frame for " + std::to_string(stall_limit_ms / 1000) +
                            " s and was stopped");
                return false;
            case write_result::closed: {
                close_pipe();
                bool timed_out;
                int rc = finish_child(g_video.encoder, 2000, &timed_out);
                g_video.encoder = -1;
                lose_export("ffmpeg stopped taking frames (exit status " + std::to_string(rc) +
                            ")");
                return false;
            }
        }
    }
    return true;
}

void video_finish(uint64_t t) {
    if (g_video.done || g_video.out.empty()) return;
    if (g_video.failed) {
        g_video.done = true;
        discard_temporaries();
        return;
    }
    const bool interrupted = signalled();
    if (!interrupted && !video_emit_until(t)) {
        g_video.done = true;
        discard_temporaries();
        return;
    }
    g_video.done = true;
    close_pipe();
    const std::string& out = g_video.out;
    if (g_video.out_frames == 0) {
        kill_and_reap(g_video.encoder);
        g_video.encoder = -1;
        discard_temporaries();
        std::fprintf(stderr, "tarni: %s before the first frame; nothing written to %s\n",
                     interrupted ? "interrupted" : "the render ended", out.c_str());
        if (!interrupted) record_failure();
        g_video.failed = true;
        return;
    }
    // After a signal the user is waiting: an encoder that does not finish its last
    // frames within seconds is stopped.
    bool timed_out;
    int rc = finish_child(g_video.encoder, interrupted ? 5000 : 120000, &timed_out);
    g_video.encoder = -1;
    if (rc != 0) {
        discard_temporaries();
        std::fprintf(
            stderr, "tarni: %s%s (exit status %d); nothing written to %s\n",
            interrupted ? "interrupted, and " : "",
            timed_out ? "ffmpeg did not finish the encoding in time" : "ffmpeg failed encoding", rc,
            out.c_str());
        record_failure();
        g_video.failed = true;
        return;
    }
    if (std::fflush(g_video.wav) != 0) {
        lose_export("cannot write the soundtrack: " + std::string(std::strerror(errno)));
        return;
    }
    if (!g_video.muxed.create(directory_of(out), out + ".tarni-mux.tmp")) {
        lose_export("cannot write in " + directory_of(out) + ": " + std::strerror(errno));
        return;
    }
    // Descriptors 3, 4, 5 of the mux: the video, the soundtrack, the result.
    std::vector<int> pass;
    for (temp_file* f : {&g_video.video, &g_video.audio, &g_video.muxed}) pass.push_back(f->fd);
    std::vector<std::string> args = {"ffmpeg",       "-nostdin",
                                     "-hide_banner", "-loglevel",
                                     "error",        "-y",
                                     "-f",           "nut",
                                     "-i",           g_video.video.child_path(3),
                                     "-t",           duration_arg(g_video.out_frames),
                                     "-f",           "wav",
                                     "-i",           g_video.audio.child_path(4),
                                     "-map",         "0:v",
                                     "-map",         "1:a",
                                     "-c:v",         "copy",
                                     "-c:a"};
    if (g_video.lossless) {
        args.push_back("flac");
    } else {
        for (const char* s : {g_video.kind == container::webm ? "libopus" : "aac", "-b:a", "192k"})
            args.push_back(s);
    }
    if (g_video.kind == container::mp4)
        for (const char* s : {"-movflags", "+faststart", "-f", "mp4"}) args.push_back(s);
    else
        for (const char* s : {"-f", g_video.kind == container::webm ? "webm" : "matroska"})
            args.push_back(s);
    args.push_back(g_video.muxed.child_path(5));
    pid_t mux = spawn(args, nullptr, pass);
    if (mux < 0) {
        lose_export("cannot start ffmpeg to mux the soundtrack");
        return;
    }
    rc = finish_child(mux, 600000, &timed_out);
    if (rc != 0) {
        lose_export("ffmpeg could not mux " + out + " (exit status " + std::to_string(rc) + ")");
        return;
    }
    if (!g_video.muxed.publish(out)) {
        lose_export("cannot create " + out + ": " + std::strerror(errno));
        return;
    }
    discard_temporaries();
    if (interrupted)
        std::fprintf(stderr, "tarni: interrupted: %s holds the first %s (%llu frames)\n",
                     out.c_str(), duration_text(g_video.out_frames).c_str(),
                     (unsigned long long)g_video.out_frames);
    else
        std::fprintf(stderr, "wrote %s (%s, %dx%d)\n", out.c_str(),
                     duration_text(g_video.out_frames).c_str(), video_w, video_h);
}

bool video_lost() {
    return g_video.failed;
}

void video_abandon() {
    if (g_video.out.empty()) return;
    g_video.done = true;
    close_pipe();
    kill_all_children();
    g_video.encoder = -1;
    discard_temporaries();
}

}  // namespace vpc::detail
