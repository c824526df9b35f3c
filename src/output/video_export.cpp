// Video export: each new screen image is scaled by nearest neighbour to 1280x960
// and converted to the encoder's own pixel format on our side (video_frames.h), once
// per image; the frames go to several ffmpeg encoders at once, a segment each
// (video_encoders.h), and at the end one more ffmpeg joins the segments and muxes in
// the soundtrack.
//
// The lossless export sends native-size paletted BMPs instead (64 KiB at 320x200):
// ffmpeg looks the palette up into RGB before scaling, so nothing passes YUV. A BMP
// carries its own size and palette, so the switches between 320x200 and 640x480
// need nothing on our side.
//
// Temporary files (the encoded segments, the soundtrack, the mux's list and output)
// are unnamed (O_TMPFILE) where the file system allows, so not even a SIGKILL leaves
// one behind; the children get them as /dev/fd/N. The finished video is linked into
// place only when complete.
#include "output/video_export.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "output/early_audio.h"
#include "output/process.h"
#include "output/progress.h"
#include "output/temp_file.h"
#include "output/video_encoders.h"
#include "output/video_frames.h"
#include "vpc/options.h"
#include "vpc/refresh_timing.h"
#include "vpc/vpc.h"

namespace vpc::detail {
namespace {

constexpr int video_w = 1280, video_h = 960;
// The show's refresh at 70 Hz, in clocks of the dot clock.
constexpr uint64_t refresh_clocks = timing::period_70hz;
using timing::dot_clock_hz;
// Frames of a segment: x264's own key frame interval, so the segments' first frames
// cost about what its key frames cost anyway.
constexpr uint64_t segment_frames = 250;

enum class container { mp4, mkv, webm };

struct video_state {
    std::string out;
    container kind = container::mp4;
    bool lossless = false;
    int fps = 70;
    int encoders = 1;  // run at once
    int threads = 0;   // the encoder's threads in each (0: its own choice)
    temp_file audio, list, muxed;
    FILE* wav = nullptr;
    bool early_audio = false;  // the mux copies in the sound encoded while rendering
    bool have_frame = false;
    uint64_t t0 = 0;  // show time of output frame 0
    uint64_t clocks0 = 0;
    uint64_t out_frames = 0;
    encoded_video encoded;
    bool failed = false;   // the export is lost (message printed, failure recorded)
    bool stopped = false;  // a signal ended the writing early
    bool done = false;
};

video_state g_video;

bool signalled() {
    return run_exit_status() >= 128;
}

// Output frame j starts at this show time.
uint64_t frame_time(uint64_t j) {
    if (g_video.fps == 60) return g_video.t0 + (j * 1000000000ull + 59) / 60;
    return timing::pixel_clocks_to_ns_ceil(g_video.clocks0 + j * refresh_clocks);
}

// The duration of n output frames in seconds.
double frames_seconds(uint64_t frames) {
    return g_video.fps == 60 ? double(frames) / 60
                             : double(frames) * double(refresh_clocks) / double(dot_clock_hz);
}

// "12:34.5" for a duration of n output frames.
std::string duration_text(uint64_t frames) {
    return clock_text(frames_seconds(frames), true);
}

// The exact duration of n output frames in seconds, for ffmpeg.
std::string duration_arg(uint64_t frames) {
    char text[48];
    std::snprintf(text, sizeof text, "%.9f", frames_seconds(frames));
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

// The frame the encoder reads, from one screen image.
void make_bmp_frame(std::vector<uint8_t>& frame, const screen_image& image) {
    encode_bmp(frame, image.indices.data(), image.palette, image.width, image.height);
}
// x264 works in NV12; libvpx takes yuv420p.
void make_nv12_frame(std::vector<uint8_t>& frame, const screen_image& image) {
    make_yuv420_frame(frame, video_w, video_h, chroma_layout::interleaved, image.indices.data(),
                      image.palette, image.width, image.height);
}
void make_i420_frame(std::vector<uint8_t>& frame, const screen_image& image) {
    make_yuv420_frame(frame, video_w, video_h, chroma_layout::planar, image.indices.data(),
                      image.palette, image.width, image.height);
}

// The processors we may use (an affinity mask, as taskset sets, counts).
int usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 && online < 4096 ? int(online) : 1;
}

// One encoder's own thread keeps only a few cores' worth of its worker threads
// busy: more cores take more encoders, one for every two, up to eight (on a shared
// 15-core machine seven beat four by 0.83 in paired runs). Each gets its share of
// the threads x264 would take for the machine (one and a half per core).
void plan_encoders() {
    const int cores = usable_cores();
    g_video.encoders = cores >= 6 ? std::min(8, cores / 2) : 1;
    g_video.threads =
        g_video.encoders == 1 ? 0 : (3 * cores / 2 + g_video.encoders - 1) / g_video.encoders;
}

// The encoder of one segment: frames on its standard input, the encoded segment
// into output.
std::vector<std::string> encoder_command(const std::string& output) {
    const std::string rate = g_video.fps == 60 ? "60" : "25175000/359200";
    const std::string size = std::to_string(video_w) + ":" + std::to_string(video_h);
    const std::string threads =
        std::to_string(g_video.threads > 0 ? std::min(8, g_video.threads) : 8);
    std::vector<std::string> a = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    auto add = [&a](std::initializer_list<std::string> more) { a.insert(a.end(), more); };
    if (g_video.lossless) {
        add({"-f", "image2pipe", "-c:v", "bmp", "-framerate", rate, "-i", "-"});
        add({"-vf", "format=rgb24,scale=" + size + ":flags=neighbor,format=bgr0"});
        add({"-c:v", "ffv1", "-level", "3", "-slices", "16", "-slicecrc", "1", "-g", "70",
             "-threads", threads});
    } else {
        // Frames already scaled and converted, so ffmpeg's own thread only passes
        // them on.
        add({"-f", "rawvideo", "-pix_fmt", g_video.kind == container::webm ? "yuv420p" : "nv12",
             "-video_size", std::to_string(video_w) + "x" + std::to_string(video_h), "-framerate",
             rate, "-i", "-"});
        if (g_video.kind == container::webm) {
            add({"-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "30", "-deadline", "good", "-cpu-used",
                 "4", "-row-mt", "1", "-tile-columns", "2", "-threads", threads});
        } else {
            // veryfast with the animation tuning keeps flat areas clean, and CRF 18 is
            // near transparent for this picture (41-50 dB PSNR by part). The big
            // pixel blocks of an upscaled 320x200 picture gain little from a finer
            // motion search or small partitions, and the deblocking filter only
            // softens their sharp edges: one reference, the simplest search, no
            // sub-partitions, 8x8 transform or weighted prediction and no deblocking
            // take half the encoder's time, for about 3% more bytes and a slightly
            // higher PSNR. Their motion is in whole pixels, so whole-pixel motion
            // vectors (subme 0) and one B-frame take a fifth less again, with 2%
            // fewer bytes and 0.2-1.1 dB more PSNR in every part measured.
            std::string params =
                "ref=1:bframes=1:subme=0:me=dia:trellis=0:partitions=none:no-8x8dct=1:"
                "weightp=0:no-deblock=1";
            if (g_video.threads > 0) params += ":threads=" + std::to_string(g_video.threads);
            add({"-c:v", "libx264", "-preset", "veryfast", "-tune", "animation", "-crf", "18",
                 "-x264-params", params});
        }
        // BT.709 matrix (video_frames.h) and tags: what players assume for a picture
        // of this size.
        add({"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
             "-color_range", "tv"});
    }
    // NUT keeps the exact frame rate (Matroska would round the times to milliseconds).
    add({"-f", "nut", output});
    return a;
}

// glibc's allocator hands the encoder's 1.8 MB frame buffers back to the system
// and takes them again, and every return costs page faults and zeroed pages on
// ffmpeg's own thread (a third of its time): keep them.
std::vector<std::string> encoder_environment() {
    std::string tunables =
        "glibc.malloc.mmap_threshold=67108864:glibc.malloc.trim_threshold=1073741824";
    if (const char* had = std::getenv("GLIBC_TUNABLES"); had && *had)
        tunables = std::string(had) + ":" + tunables;
    return {"GLIBC_TUNABLES=" + tunables};
}

// The soundtrack's codec options: FLAC for the lossless export, else Opus in .webm and
// AAC in the others.
std::vector<std::string> sound_codec_args() {
    if (g_video.lossless) return {"-c:a", "flac"};
    return {"-c:a", g_video.kind == container::webm ? "libopus" : "aac", "-b:a", "192k"};
}

// The soundtrack's file stays open while the capture may still write to it: until
// video_finish or video_abandon (its descriptor belongs to the FILE then).
void discard_temporaries(bool soundtrack = true) {
    encoders_abandon();
    early_audio_discard();
    g_video.early_audio = false;
    g_video.encoded = encoded_video{};
    g_video.list.discard();
    g_video.muxed.discard();
    if (!soundtrack) return;
    if (g_video.wav) {
        std::fclose(g_video.wav);  // closes g_video.audio.fd too
        g_video.wav = nullptr;
        g_video.audio.fd = -1;
    }
    g_video.audio.discard();
}

// The export is lost: stop the encoders, remove the temporaries, end the show.
void lose_export(const std::string& why) {
    discard_temporaries(g_video.done);
    end_progress_line();
    std::fprintf(stderr, "tarni: %s; nothing written to %s\n", why.c_str(), g_video.out.c_str());
    g_video.failed = true;
    record_failure();
    request_quit();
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
    // The name is needed only at the end, when the finished video is linked into
    // place: one the file system cannot hold is refused now, not after the encoding.
    const size_t slash = out.rfind('/');
    const size_t name_len = slash == std::string::npos ? out.size() : out.size() - slash - 1;
    long name_max = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (name_max <= 0) name_max = NAME_MAX;
    if (name_len > size_t(name_max) || out.size() >= PATH_MAX)
        fatal("cannot create %s: %s", out.c_str(), std::strerror(ENAMETOOLONG));
    if (!g_video.audio.create(dir, "audio")) {
        int e = errno;
        discard_temporaries();
        fatal("cannot write in %s: %s", dir.c_str(), std::strerror(e));
    }
    // AAC is encoded while the show renders (Opus and FLAC only at the end).
    if (!g_video.lossless && g_video.kind != container::webm) {
        std::vector<std::string> output = sound_codec_args();
        output.insert(output.end(), {"-f", "mp4"});
        g_video.wav = early_audio_open(g_video.audio.fd, dir, output);
    } else
        g_video.wav = fdopen(g_video.audio.fd, "w+b");
    if (!g_video.wav) fatal("cannot write in %s: %s", dir.c_str(), std::strerror(errno));
    std::signal(SIGPIPE, SIG_IGN);
    plan_encoders();
    encoder_plan plan;
    plan.dir = dir;
    plan.command = encoder_command;
    plan.make_frame = g_video.lossless                  ? make_bmp_frame
                      : g_video.kind == container::webm ? make_i420_frame
                                                        : make_nv12_frame;
    plan.environment = encoder_environment();
    plan.encoders = g_video.encoders;
    // One encoder encodes the whole video in one piece.
    plan.segment_frames = g_video.encoders > 1 ? segment_frames : UINT64_MAX;
    plan.queue_frames = uint64_t(g_video.encoders + 1) * segment_frames;
    encoders_start(plan);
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
    auto image = std::make_shared<screen_image>();
    image->width = width;
    image->height = height;
    image->indices.assign(indices, indices + size_t(width) * size_t(height));
    std::memcpy(image->palette, rgb_palette, sizeof image->palette);
    encoders_set_image(std::move(image));
    g_video.have_frame = true;
}

bool video_emit_until(uint64_t t) {
    if (g_video.failed) return false;
    if (!g_video.have_frame || g_video.stopped || g_video.done) return true;
    while (frame_time(g_video.out_frames) < t) {
        switch (encoders_add_frame(signalled)) {
            case add_result::ok:
                ++g_video.out_frames;
                break;
            case add_result::stopped:
                g_video.stopped = true;
                return true;
            case add_result::failed:
                lose_export(encoders_error());
                return false;
        }
    }
    return true;
}

namespace {

// Ends the frames and waits for the encoders to finish them. False when the video is
// lost (the reason printed and the failure recorded).
bool end_encoding(uint64_t t, bool interrupted) {
    if (!interrupted && !video_emit_until(t)) return false;
    g_video.encoded = encoders_finish(interrupted);
    const encoded_video& v = g_video.encoded;
    if (!v.error.empty()) {
        std::fprintf(stderr, "tarni: %s%s; nothing written to %s\n",
                     interrupted ? "interrupted, and " : "", v.error.c_str(), g_video.out.c_str());
        record_failure();
        g_video.failed = true;
        return false;
    }
    if (v.total == 0) {
        std::fprintf(stderr, "tarni: %s before the first frame; nothing written to %s\n",
                     interrupted ? "interrupted" : "the render ended", g_video.out.c_str());
        if (!interrupted) record_failure();
        g_video.failed = true;
        return false;
    }
    g_video.out_frames = v.total;
    return true;
}

// A name as the concat list quotes it.
std::string list_quoted(const std::string& path) {
    std::string q = "'";
    for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The mux's list of the segments in order, each with its exact length; the mux gets
// the list as descriptor 3 and segment i as 6 + i.
bool write_segment_list(const std::string& dir) {
    if (!g_video.list.create(dir, "list")) return false;
    std::string text = "ffconcat version 1.0\n";
    const encoded_video& v = g_video.encoded;
    std::string cwd;
    if (char* here = getcwd(nullptr, 0)) {
        cwd = here;
        std::free(here);
    }
    for (size_t i = 0; i < v.segments.size(); ++i) {
        std::string path = v.segments[i]->child_path(int(6 + i));
        if (path[0] != '/') path = cwd + "/" + path;  // the list's own name is no directory
        text += "file " + list_quoted(path) + "\nduration " + duration_arg(v.frames[i]) + "\n";
    }
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(g_video.list.fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= size_t(n);
    }
    return true;
}

// The mux's command: the segments joined (through the list, descriptor 3) with the
// soundtrack (4), both cut to the picture's length, into the third temporary (5).
std::vector<std::string> mux_args() {
    std::vector<std::string> args = {"ffmpeg",       "-nostdin",
                                     "-hide_banner", "-loglevel",
                                     "error",        "-y",
                                     "-f",           "concat",
                                     "-safe",        "0",
                                     "-t",           duration_arg(g_video.out_frames),
                                     "-i",           g_video.list.child_path(3)};
    auto add = [&args](std::initializer_list<std::string> more) { args.insert(args.end(), more); };
    if (g_video.early_audio)
        add({"-i", early_audio_file().child_path(4)});
    else
        add({"-f", "wav", "-i", g_video.audio.child_path(4)});
    add({"-map", "0:v", "-map", "1:a", "-t", duration_arg(g_video.out_frames), "-c:v", "copy"});
    if (g_video.early_audio)
        add({"-c:a", "copy"});
    else
        for (const std::string& a : sound_codec_args()) args.push_back(a);
    if (g_video.kind == container::mp4)
        for (const char* s : {"-movflags", "+faststart", "-f", "mp4"}) args.push_back(s);
    else
        for (const char* s : {"-f", g_video.kind == container::webm ? "webm" : "matroska"})
            args.push_back(s);
    args.push_back(g_video.muxed.child_path(5));
    return args;
}

// Joins the segments and muxes in the soundtrack. False when the video is lost.
bool mux_soundtrack(bool interrupted) {
    const std::string& out = g_video.out;
    if (std::fflush(g_video.wav) != 0) {
        lose_export("cannot write the soundtrack: " + std::string(std::strerror(errno)));
        return false;
    }
    // The sound encoded while rendering is whole and as long as the picture within a
    // frame, unless the export was cut short (the WAV is then cut with the picture).
    g_video.early_audio =
        !interrupted && early_audio_finish(frames_seconds(g_video.out_frames), frames_seconds(1));
    const std::string dir = directory_of(out);
    if (!write_segment_list(dir) || !g_video.muxed.create(dir, "mux")) {
        lose_export("cannot write in " + dir + ": " + std::strerror(errno));
        return false;
    }
    std::vector<int> pass = {g_video.list.fd,
                             g_video.early_audio ? early_audio_file().fd : g_video.audio.fd,
                             g_video.muxed.fd};
    for (temp_file* f : g_video.encoded.segments) pass.push_back(f->fd);
    const pid_t mux = spawn(mux_args(), nullptr, pass);
    if (mux < 0) {
        lose_export("cannot start ffmpeg to mux the soundtrack");
        return false;
    }
    int rc = 0;
    if (!wait_for_within(mux, 600000, &rc)) {
        kill_and_reap(mux);
        rc = 128 + SIGKILL;
    }
    if (rc != 0) {
        lose_export("ffmpeg could not mux " + out + " (exit status " + std::to_string(rc) + ")");
        return false;
    }
    return true;
}

// Links the finished video into place. False when the video is lost.
bool publish_video() {
    if (g_video.muxed.publish(g_video.out)) return true;
    lose_export("cannot create " + g_video.out + ": " + std::strerror(errno));
    return false;
}

void report_video(bool interrupted) {
    const char* out = g_video.out.c_str();
    const std::string length = duration_text(g_video.out_frames);
    if (interrupted)
        std::fprintf(stderr, "tarni: interrupted: %s holds the first %s (%llu frames)\n", out,
                     length.c_str(), (unsigned long long)g_video.out_frames);
    else
        std::fprintf(stderr, "wrote %s (%s, %dx%d)\n", out, length.c_str(), video_w, video_h);
}

}  // namespace

void video_finish(uint64_t t) {
    if (g_video.done || g_video.out.empty()) return;
    const bool interrupted = signalled();
    const bool encoded = !g_video.failed && end_encoding(t, interrupted);
    g_video.done = true;
    if (encoded && mux_soundtrack(interrupted) && publish_video()) report_video(interrupted);
    discard_temporaries();
}

bool video_lost() {
    return g_video.failed;
}

void video_abandon() {
    if (g_video.out.empty()) return;
    g_video.done = true;
    encoders_abandon();
    kill_all_children();
    discard_temporaries();
}

const video_sink& ffmpeg_video_sink() {
    static const video_sink sink = {video_start,     video_wav_file,  video_emit_until,
                                    video_set_frame, video_has_frame, video_finish,
                                    video_lost,      video_abandon};
    return sink;
}

}  // namespace vpc::detail
