// The command line: every option, its checks and the --help text.
#include "app/command_line.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "host/native/library_versions.h"
#include "musickit/kit_version.h"
#include "output/video_export.h"
#include "vpc/options.h"

namespace vpc {
namespace {

const char* usage_text =
    "Usage: tarni [options]\n"
    "Plays the show. With no options it asks for the sound output on its setup\n"
    "screen, loads tarni.dat, tarni.3d, tarni.ofs, tarni.gen and tarni.XM (see Data\n"
    "files below) and plays in a window. Keys: Escape ends the show, Alt+Enter or\n"
    "F11 toggles fullscreen, F12 saves a screenshot (PNG) in the current directory,\n"
    "Space or Pause pauses, Tab shows the stage, cues, clock and module position.\n"
    "\n"
    "Options:\n"
    "  --device NAME      sound output, skipping the setup screen: auto, sdl, none\n"
    "  --headless         no window (the show still runs in real time; Escape in\n"
    "                     the terminal ends it)\n"
    "  --fullscreen       start in fullscreen\n"
    "  --scale N          window size as a multiple of 320x240, 1 to 16 (default:\n"
    "                     fit the desktop)\n"
    "  --data DIR         where the data files are (default: searched, see below)\n"
    "  --check-data       check every data file and the module, report each record,\n"
    "                     and exit (on its own: not with --render, --export-web or\n"
    "                     --test-pattern)\n"
    "  --overlay          start with the viewer overlay shown (Tab toggles it)\n"
    "  --test-pattern     show a test pattern instead of the show (no data needed)\n"
    "  --render OUT       render offline as fast as possible, deterministically,\n"
    "                     with no window and no sound device. OUT is a directory\n"
    "                     (frames as NNNNNN.png, audio.wav, frames.log; those of an\n"
    "                     earlier render there are removed first, other files are\n"
    "                     left alone; a name ending in / is always a directory) or a\n"
    "                     video file such as show.mp4, .mkv or .webm (needs ffmpeg;\n"
    "                     1280x960, scaled by nearest neighbour; H.264 for .mp4 and\n"
    "                     .mkv, faster than real time; VP9 for .webm, much slower,\n"
    "                     about a quarter of real time)\n"
    "  --frames A:B       with --render to a directory: write PNGs only for\n"
    "                     refreshes A to B (either may be empty; a comma list of\n"
    "                     ranges or single refreshes also works); --frames none\n"
    "                     writes no PNG\n"
    "  --every K          with --render to a directory: write every K-th selected\n"
    "                     refresh only\n"
    "  --until N          end the show after refresh N, as if Escape were pressed\n"
    "                     (refreshes count from the start, a seek's included: one\n"
    "                     that ends the show before --start-stage's stage exits 2)\n"
    "  --start-stage N    start at stage N (0-33): the show runs unseen and silent\n"
    "                     up to it\n"
    "  --fps 60           with --render to a video file: 60 frames a second\n"
    "                     (default 70, the show's rate)\n"
    "  --video-quality Q  video export: good (default: H.264 CRF 18, AAC; or VP9\n"
    "                     and Opus in .webm) or lossless (FFV1 RGB and FLAC, .mkv\n"
    "                     only: every pixel as rendered, for archiving; large)\n"
    "  --frame-log FILE   write the frame log to FILE (the lines of --render's\n"
    "                     frames.log) in window or headless mode; a window run adds\n"
    "                     when each cue's sound left the device and when its picture\n"
    "                     reached the screen (sound_ms, screen_ms); every line ends\n"
    "                     with late_ms, how far the show had fallen behind the\n"
    "                     offline renderer's timing there (0: on time)\n"
    "  --audio-delay MS   play the sound MS milliseconds late (0 to 1000; 0: the raw\n"
    "                     timing). Default in a window: the lag of the picture\n"
    "                     behind the sound, measured while the show plays\n"
    "  --export-web DIR   write a web page that plays the show (the data set of\n"
    "                     --data, its soundtrack baked) to DIR, for any static web\n"
    "                     server\n"
    "  --version          print the versions of tarni, SDL2 and libxmp, and the\n"
    "                     licence, and exit\n"
    "  --help             print this help and exit\n"
    "\n"
    "Data files: tarni.dat, tarni.3d, tarni.ofs, tarni.gen and tarni.XM, all read\n"
    "from one directory. Without --data the first of these that holds tarni.dat is\n"
    "used: $TARNI_DATA; the current directory; $XDG_DATA_HOME/tarni\n"
    "(~/.local/share/tarni); each $XDG_DATA_DIRS entry + /tarni\n"
    "(/usr/local/share/tarni, /usr/share/tarni); ../share/tarni beside the program;\n"
    "data/ beside the program (a build tree).\n"
    "\n"
    "Exit status: 0 when the show, render or check ran to its end or was ended with\n"
    "Escape or by closing the window; 1 on a failure (data, module, sound device,\n"
    "output, encoder); 2 for a bad command line (options that cannot be combined\n"
    "or that would change nothing are refused); 128 + the signal when a signal\n"
    "ended it (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP), after the normal shut-down.\n";

bool parse_int(const char* s, int64_t& out) {
    if (!s || !*s) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s, &end, 10);
    if (errno || *end) return false;
    out = v;
    return true;
}

// Stage 34 is the show's end: a start there would show nothing.
constexpr int64_t last_start_stage = 33;

// The last path component of a --render name (a trailing slash, which names a
// directory, gives "").
std::string render_base(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension of the last path component ("" for none, "out", ".hidden", "..").
std::string render_extension(const std::string& path) {
    const std::string base = render_base(path);
    const size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0 || base == "..") return "";
    return base.substr(dot);
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int bad(const char* fmt, const char* arg) {
    std::fprintf(stderr, "tarni: ");
    std::fprintf(stderr, fmt, arg);
    std::fprintf(stderr, "\nTry 'tarni --help' for the options.\n");
    return 2;
}

// Options that change nothing where they stand are refused rather than ignored: the
// user meant them to do something. `given` holds the option names on the command line.
int check_combinations(const options& o, const std::set<std::string>& given) {
    const auto has = [&](const char* name) { return given.count(name) > 0; };
    if (!o.render_out.empty()) {
        const std::string ext = render_extension(o.render_out);
        if (!ext.empty() && !detail::is_video_name(o.render_out) && !is_directory(o.render_out))
            return bad(
                "--render %s: unknown video type; use a name ending in .mp4, .mkv or "
                ".webm, or a directory (a new one has no extension)",
                o.render_out.c_str());
        if (detail::is_video_name(o.render_out) && render_base(o.render_out).rfind('.') == 0)
            return bad(
                "--render %s: a video file needs a name before its extension, "
                "such as show.mp4",
                o.render_out.c_str());
    }
    if (!o.render_out.empty() && !o.frame_log.empty())
        return bad("%s is for window or headless mode; --render writes frames.log itself",
                   "--frame-log");
    // Modes that each do the whole run: at most one of them.
    if (o.check_data) {
        for (const char* other : {"--render", "--export-web", "--test-pattern"})
            if (has(other))
                return bad("--check-data only checks the data set; it cannot be combined with %s",
                           other);
    }
    if (!o.export_web.empty() && !o.render_out.empty())
        return bad("%s cannot be combined with --render", "--export-web");
    if (!o.export_web.empty() && o.test_pattern)
        return bad("%s cannot be combined with --test-pattern", "--export-web");
    const bool video = !o.render_out.empty() && detail::is_video_name(o.render_out);
    const bool directory = !o.render_out.empty() && !video;
    for (const char* name : {"--frames", "--every"})
        if (has(name) && !directory)
            return bad(video ? "%s chooses the PNGs of --render to a directory; a video has "
                               "every refresh"
                             : "%s chooses the PNGs of --render to a directory; give --render "
                               "DIR",
                       name);
    if (has("--fps") && !video)
        return bad("%s is for --render to a video file (.mp4, .mkv or .webm)", "--fps");
    return -1;
}

}  // namespace

int parse_options(int argc, char** argv) {
    options o;
    bool quality_given = false;
    std::set<std::string> given;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string value;
        bool has_inline = false;
        if (a.rfind("--", 0) == 0) {
            size_t eq = a.find('=');
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                has_inline = true;
            }
        }
        given.insert(a);
        auto need = [&](const char* name) -> const char* {
            if (has_inline) return value.c_str();
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(usage_text, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf(
                "tarni %s\n%s\n%s\n"
                "MIT licence: the program, and the default data set and soundtrack its\n"
                "generators make (the copyright file of the installation has the text).\n",
                TARNI_VERSION, sdl_version_text().c_str(), tarni::kit_player_version().c_str());
            return 0;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--fullscreen") {
            o.fullscreen = true;
        } else if (a == "--check-data") {
            o.check_data = true;
        } else if (a == "--overlay") {
            o.overlay = true;
        } else if (a == "--test-pattern") {
            o.test_pattern = true;
        } else if (a == "--device") {
            const char* v = need("--device");
            if (!v) return bad("%s needs a value: auto, sdl or none", "--device");
            if (std::strcmp(v, "auto") && std::strcmp(v, "sdl") && std::strcmp(v, "none"))
                return bad("unknown sound device '%s' (use auto, sdl or none)", v);
            o.device = v;
        } else if (a == "--scale") {
            const char* v = need("--scale");
            int64_t n;
            if (!v || !parse_int(v, n) || n < 1 || n > 16)
                return bad("--scale needs a whole number from 1 to 16, not '%s'", v ? v : "");
            o.scale = int(n);
        } else if (a == "--data") {
            const char* v = need("--data");
            if (!v || !*v) return bad("%s needs a directory", "--data");
            o.data_dir = v;
        } else if (a == "--render") {
            const char* v = need("--render");
            if (!v || !*v) return bad("%s needs a directory or a video file name", "--render");
            o.render_out = v;
        } else if (a == "--frames") {
            const char* v = need("--frames");
            if (!v) return bad("%s needs A:B or none", "--frames");
            std::string s = v;
            if (s == "none") {
                o.frames_none = true;
            } else {
                o.frames.clear();
                size_t start = 0;
                while (start <= s.size()) {
                    size_t end = s.find(',', start);
                    if (end == std::string::npos) end = s.size();
                    std::string item = s.substr(start, end - start);
                    size_t c = item.find(':');
                    int64_t first = 0, last = -1;
                    if (c == std::string::npos) {
                        if (!parse_int(item.c_str(), first) || first < 0)
                            return bad("--frames needs A:B, a list of them, or none, not '%s'", v);
                        last = first;
                    } else {
                        std::string x = item.substr(0, c), y = item.substr(c + 1);
                        if (!x.empty() && (!parse_int(x.c_str(), first) || first < 0))
                            return bad("bad first frame in --frames '%s'", v);
                        if (!y.empty() && (!parse_int(y.c_str(), last) || last < first))
                            return bad("bad last frame in --frames '%s'", v);
                    }
                    o.frames.push_back({first, last});
                    start = end + 1;
                }
            }
        } else if (a == "--every") {
            const char* v = need("--every");
            int64_t n;
            if (!v || !parse_int(v, n) || n < 1)
                return bad("--every needs a whole number of 1 or more, not '%s'", v ? v : "");
            o.every = n;
        } else if (a == "--until") {
            const char* v = need("--until");
            int64_t n;
            if (!v || !parse_int(v, n) || n < 0)
                return bad("--until needs a refresh number, not '%s'", v ? v : "");
            o.until = n;
        } else if (a == "--start-stage") {
            const char* v = need("--start-stage");
            int64_t n;
            if (!v || !parse_int(v, n) || n < 0 || n > last_start_stage)
                return bad("--start-stage needs a stage from 0 to 33 (the show's last), not '%s'",
                           v ? v : "");
            o.start_stage = int(n);
        } else if (a == "--fps") {
            const char* v = need("--fps");
            int64_t n;
            if (!v || !parse_int(v, n) || (n != 60 && n != 70))
                return bad("--fps takes 60 or 70, not '%s'", v ? v : "");
            o.fps = int(n);
        } else if (a == "--video-quality") {
            const char* v = need("--video-quality");
            if (!v || (std::strcmp(v, "good") && std::strcmp(v, "lossless")))
                return bad("--video-quality takes good or lossless, not '%s'", v ? v : "");
            o.quality = std::strcmp(v, "lossless") == 0 ? options::video_quality::lossless
                                                        : options::video_quality::good;
            quality_given = true;
        } else if (a == "--audio-delay") {
            const char* v = need("--audio-delay");
            int64_t n;
            if (!v || !parse_int(v, n) || n < 0 || n > 1000)
                return bad("--audio-delay needs milliseconds from 0 to 1000, not '%s'", v ? v : "");
            o.audio_delay_ms = int(n);
        } else if (a == "--frame-log") {
            const char* v = need("--frame-log");
            if (!v || !*v) return bad("%s needs a file name", "--frame-log");
            o.frame_log = v;
        } else if (a == "--export-web") {
            const char* v = need("--export-web");
            if (!v || !*v) return bad("%s needs a directory", "--export-web");
            o.export_web = v;
        } else {
            return bad("unknown option '%s'", argv[i]);
        }
    }
    if (const int status = check_combinations(o, given); status >= 0) return status;
    auto has_suffix = [](const std::string& s, const char* x) {
        size_t n = std::strlen(x);
        return s.size() >= n && s.compare(s.size() - n, n, x) == 0;
    };
    const bool video = has_suffix(o.render_out, ".mp4") || has_suffix(o.render_out, ".mkv") ||
                       has_suffix(o.render_out, ".webm");
    if (quality_given && !video)
        return bad("%s is for a video export (--render FILE.mp4, .mkv or .webm)",
                   "--video-quality");
    if (o.quality == options::video_quality::lossless && !has_suffix(o.render_out, ".mkv"))
        return bad(
            "--video-quality lossless writes FFV1 and FLAC in Matroska: name the "
            "video %s.mkv",
            "FILE");
    mutable_options() = o;
    return -1;
}

}  // namespace vpc
