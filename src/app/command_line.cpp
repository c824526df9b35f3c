// The command line: every option, its checks and the --help text.
#include "app/command_line.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "musickit/kit_version.h"
#include "output/video_export.h"
#include "vpc/file_checks.h"
#include "vpc/options.h"

namespace vpc {
namespace {

// Printed as it stands by print_text and not used as a format, so a percent sign in it needs no
// doubling. The limits named here (1 to 16 for --scale, 0-33 for --start-stage, 0 to 1000 for
// --audio-delay) are written by hand and repeat those in number_options, and the exit status 2 is
// what bad returns; nothing ties them together, so a change to one has to be made in the other as
// well.
const char* usage_text =
    "Usage: tarni [options]\n"
    "Plays the show. With no options it asks for the sound output on its setup\n"
    "screen, loads tarni.dat, tarni.3d, tarni.ofs, tarni.gen and tarni.XM (see Data\n"
    "files below) and plays in a window. Keys: Escape ends the show, Alt+Enter or\n"
    "F11 toggles fullscreen, F12 saves a screenshot (PNG) in the current directory,\n"
    "Space or Pause pauses, Tab shows the stage, cues, clock and module position.\n"
    "Moving through the show: Page Down or Right goes to the next stage; Page Up\n"
    "or Left to the start of this stage (of the previous one within its first\n"
    "second); Home to the start of the show; F5 starts this stage again with the\n"
    "data set read again from disk (a bad file is said, and the show goes on).\n"
    "Paused, the show jumps and stays paused, and '.' steps on one refresh (the\n"
    "music goes on silently by the same time).\n"
    "\n"
    "Options:\n"
    "  --device NAME      sound output, skipping the setup screen: auto, sdl, none\n"
    "  --headless         no window (the show still runs in real time; Escape in\n"
    "                     the terminal ends it, the jump keys above work there)\n"
    "  --fullscreen       start in fullscreen\n"
    "  --scale N          window size as a multiple of 320x240, 1 to 16 (default:\n"
    "                     fit the desktop)\n"
    "  --data DIR         where the data files are (default: searched, see below)\n"
    "  --check-data       check every data file and the module, report each record,\n"
    "                     and exit (on its own: not with --render, --export-web or\n"
    "                     --test-pattern)\n"
    "  --overlay          start with the viewer overlay shown (Tab toggles it);\n"
    "                     with --render DIR, drawn into the PNG frames\n"
    "  --test-pattern     show a test pattern instead of the show (no data needed)\n"
    "  --render OUT       render offline as fast as possible, deterministically,\n"
    "                     with no window and no sound device. OUT is a directory\n"
    "                     (frames as NNNNNN.png, audio.wav, frames.log; those of an\n"
    "                     earlier render there are removed at the first refresh\n"
    "                     written, other files are left alone; a name ending in / is\n"
    "                     always a directory) or a video file such as show.mp4,\n"
    "                     .mkv or .webm (needs ffmpeg; 1280x960, scaled by nearest\n"
    "                     neighbour; H.264 for .mp4 and .mkv, whose encoders set\n"
    "                     the pace: one runs for every two cores, up to eight, so\n"
    "                     it wants 14-16 free cores (10x real time on a quiet\n"
    "                     15-core machine), 2.4x on two; VP9 for .webm, slower)\n"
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
    "  --keys SCRIPT      press keys at given refreshes (for tests):\n"
    "                     REFRESH:KEY[,...], KEY one of next, back, home, reload,\n"
    "                     pause, step; refreshes count as in the frame log (in a\n"
    "                     render a pause holds until the next key, taken at once)\n"
    "  --watch            watch the five data files: when one changes (and has\n"
    "                     then stood still a moment), do what F5 does (window or\n"
    "                     headless; not with --render, --check-data, --export-web\n"
    "                     or --test-pattern)\n"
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
    "output, encoder); 2 for a bad command line (options given twice, that cannot\n"
    "be combined or that would change nothing are refused); 128 + the signal when\n"
    "a signal ended it (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP), after the normal\n"
    "shut-down. After a failed write a render directory is cut back to its last\n"
    "whole refresh, or emptied; the message says which.\n";

// Reads the whole of s as a decimal number; out is written only on success, so a caller's preset
// value survives a failure. Null and "" are refused. The limits are left to the caller: strtoll
// takes a sign, so "-5" succeeds here and is turned away by the range tests in parse_options and
// parse_frames.
bool parse_int(const char* s, int64_t& out) {
    if (!s || !*s) return false;
    // strtoll sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s, &end, 10);
    // end stops at the first character that is not part of the number: "12x" leaves it on 'x', and
    // a text without digits leaves it at the start, so both are refused. errno catches numbers too
    // large for 64 bits.
    if (errno || *end) return false;
    out = v;
    return true;
}

// Stage 34 is the show's end: a start there would show nothing.
constexpr int64_t last_start_stage = 33;

// The last path component of a --render name (a trailing slash, which names a
// directory, gives "").
std::string render_base(const std::string& path) {
    // "a/show.mp4" gives "show.mp4" and "show.mp4" gives itself; "out/" has nothing after the
    // slash and gives "".
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension of the last path component ("" for none, "out", ".hidden", "..").
std::string render_extension(const std::string& path) {
    const std::string base = render_base(path);
    const size_t dot = base.rfind('.');
    // A dot at position 0 marks a hidden name and not an extension. ".." needs its own test
    // because its last dot is at position 1 and would otherwise give the extension ".".
    if (dot == std::string::npos || dot == 0 || base == "..") return "";
    // The dot is kept, and only the last one counts: "show.v2.mkv" gives ".mkv".
    return base.substr(dot);
}

using files::is_directory;

// --help and --version: 0 when the text was written whole, 1 (with the reason) when not.
int print_text(const std::string& text) {
    // The flush is part of the test: fwrite may only fill the buffer, and a full disk or a closed
    // pipe can then show up first in fflush.
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return 0;
    std::fprintf(stderr, "tarni: cannot write standard output: %s\n", std::strerror(errno));
    std::clearerr(stdout);  // reported here, not again at the end
    return 1;
}

// Prints one refusal and returns 2, the exit status for a bad command line, so that callers can
// write "return bad(...)". fmt is used as a printf format and has to hold exactly one %s, which
// arg fills. Text typed by the user goes in arg and not in fmt, where a percent sign in it would
// be read as a conversion.
int bad(const char* fmt, const char* arg) {
    std::fprintf(stderr, "tarni: ");
    std::fprintf(stderr, fmt, arg);
    std::fprintf(stderr, "\nTry 'tarni --help' for the options.\n");
    return 2;
}

// Options that change nothing where they stand are refused rather than ignored: the
// user meant them to do something. `given` holds the option names on the command line.
int check_combinations(const options& o, const std::set<std::string>& given) {
    // Tells whether an option was given at all, which the values in o cannot show when the user
    // typed the default. The names in the set have no "=value" part, since parse_options cuts it
    // off before inserting them.
    const auto has = [&](const char* name) { return given.count(name) > 0; };
    if (!o.keys.empty() && detail::is_video_name(o.render_out))
        return bad("%s: a video's timeline cannot jump; render to a directory", "--keys");
    // An empty render_out means that --render was not given, because parse_options refuses an
    // empty value for it. The same holds for frame_log and export_web below.
    if (!o.render_out.empty()) {
        const std::string ext = render_extension(o.render_out);
        // A name with an extension that is no video type is probably a mistyped video, so
        // "show.avi" is refused, unless a directory of that name already exists. "out" and
        // "out.d/" have no extension here and pass as directories.
        if (!ext.empty() && !detail::is_video_name(o.render_out) && !is_directory(o.render_out))
            return bad(
                "--render %s: unknown video type; use a name ending in .mp4, .mkv or "
                ".webm, or a directory (a new one has no extension)",
                o.render_out.c_str());
        // Catches "dir/.mp4", where the last dot is the first character of the name. The test
        // above lets it through, since render_extension gives "" for such a name.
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
        // --export-web together with --check-data is refused here, which is why the export tests
        // below look only at --render and --test-pattern.
        for (const char* other : {"--render", "--export-web", "--test-pattern"})
            if (has(other))
                return bad("--check-data only checks the data set; it cannot be combined with %s",
                           other);
    }
    if (!o.export_web.empty() && !o.render_out.empty())
        return bad("%s cannot be combined with --render", "--export-web");
    if (!o.export_web.empty() && o.test_pattern)
        return bad("%s cannot be combined with --test-pattern", "--export-web");
    // The options of a played show: the sound output and the window. A render, a check
    // or an export plays nothing and opens no window; a headless show has no window.
    const char* mode = has("--render")       ? "--render"
                       : has("--check-data") ? "--check-data"
                       : has("--export-web") ? "--export-web"
                                             : nullptr;
    // The tests above leave at most one of the three modes, so mode names the only one given, or
    // is null for a show that is played. The message is put together in two steps: the option's
    // name is joined on here, and the %s that remains is filled with mode by bad. The temporary
    // string lives until bad has returned.
    for (const char* name : {"--device", "--audio-delay"})
        if (mode && has(name))
            return bad((std::string(name) + " is for a show played in a window or headless; " +
                        "%s plays no sound")
                           .c_str(),
                       mode);
    for (const char* name : {"--scale", "--fullscreen", "--headless"}) {
        // What takes the window away: the mode if there is one, else --headless itself. With
        // "--headless --scale 2" this is "--headless", and --scale is refused.
        const char* without = mode ? mode : has("--headless") ? "--headless" : nullptr;
        // The strcmp keeps --headless from being refused because of itself when it is given
        // without a mode.
        if (!without || !has(name) || std::strcmp(name, without) == 0) continue;
        // Reached only when a mode is set, since --headless alone was skipped above. It gets its
        // own wording because it is not an option for the window.
        if (std::strcmp(name, "--headless") == 0)
            return bad("--headless changes nothing: %s opens no window", without);
        return bad((std::string(name) + " is for the window; %s opens none").c_str(), without);
    }
    // --watch replays a stage of a show playing in real time: a render, a check or an
    // export reads the set once, and the test pattern has no stages.
    if (has("--watch") && (mode || o.test_pattern))
        return bad("--watch replays a stage of the show as it plays; %s plays none",
                   mode ? mode : "--test-pattern");
    // After the extension tests above, a render that is not a video is a directory. Without
    // --render both video and directory are false, so the option checks below refuse in that case
    // too.
    const bool video = !o.render_out.empty() && detail::is_video_name(o.render_out);
    const bool directory = !o.render_out.empty() && !video;
    for (const char* name : {"--frames", "--every"})
        if (has(name) && !directory)
            return bad(video ? "%s chooses the PNGs of --render to a directory; a video has "
                               "every refresh"
                             : "%s chooses the PNGs of --render to a directory; give --render "
                               "DIR",
                       name);
    // A render draws the overlay into its PNG frames only: a video gets the show's own.
    if (has("--overlay") && video)
        return bad(
            "%s draws into the PNG frames of --render DIR, not into a video; render to "
            "a directory",
            "--overlay");
    // frames_none is set only by the word none; a list of ranges leaves it false, even if the show
    // ends before the first of them.
    if (has("--overlay") && directory && o.frames_none)
        return bad("%s draws into the PNG frames, and --frames none writes none", "--overlay");
    if (has("--fps") && !video)
        return bad("%s is for --render to a video file (.mp4, .mkv or .webm)", "--fps");
    if (has("--video-quality") && !detail::is_video_name(o.render_out))
        return bad("%s is for a video export (--render FILE.mp4, .mkv or .webm)",
                   "--video-quality");
    // The test before this one has made sure of a video name, so this turns away .mp4 and .webm.
    // The %s is there because bad needs one; the message reads "name the video FILE.mkv".
    if (o.quality == options::video_quality::lossless && !detail::ends_with(o.render_out, ".mkv"))
        return bad(
            "--video-quality lossless writes FFV1 and FLAC in Matroska: name the "
            "video %s.mkv",
            "FILE");
    // No objection. parse_options takes any value of 0 or more as an exit status and goes on only
    // with a negative one.
    return -1;
}

// --frames A:B[,C:D|,N...] or none; false (with the message printed) when malformed.
bool parse_frames(const char* v, options& o, int& status) {
    std::string s = v;
    if (s == "none") {
        o.frames_none = true;
        return true;
    }
    // From here the ranges are collected in the order given; they are neither sorted nor merged,
    // so overlapping ones stay as separate entries.
    o.frames.clear();
    size_t start = 0;
    // The test is <= so that an empty item at the end is still looked at. For "5," the second
    // round starts at 2, the length of the text, finds "" and refuses it; "" as a whole is refused
    // the same way. After the last item start is one past the length and the loop ends.
    while (start <= s.size()) {
        size_t end = s.find(',', start);
        if (end == std::string::npos) end = s.size();
        std::string item = s.substr(start, end - start);
        size_t c = item.find(':');
        // These stand for an open range: 0 is the first refresh and a last of -1 means no end.
        // "100:" gives {100, -1}, ":50" gives {0, 50} and ":" gives {0, -1}.
        int64_t first = 0, last = -1;
        if (c == std::string::npos) {
            if (!parse_int(item.c_str(), first) || first < 0) {
                status = bad("--frames needs A:B, a list of them, or none, not '%s'", v);
                return false;
            }
            // A single number is a range of one refresh: "7" gives {7, 7}.
            last = first;
        } else {
            std::string x = item.substr(0, c), y = item.substr(c + 1);
            if (!x.empty() && (!parse_int(x.c_str(), first) || first < 0)) {
                status = bad("bad first frame in --frames '%s'", v);
                return false;
            }
            // last < first refuses "9:3" and, since first is never negative here, a typed negative
            // end as well. So -1 in a stored range can only come from an empty end.
            if (!y.empty() && (!parse_int(y.c_str(), last) || last < first)) {
                status = bad("bad last frame in --frames '%s'", v);
                return false;
            }
        }
        o.frames.push_back({first, last});
        // Steps over the comma; at the end of the text, where there is none, it goes one past the
        // length.
        start = end + 1;
    }
    return true;
}

// The options of one shape, as tables: flags, whole numbers in a range, and names.
struct flag_option {
    const char* name;
    bool options::*field;
};
// To add a plain switch, a line here and a bool in options are enough for parsing. Its conflicts
// with other options belong in check_combinations and its description in usage_text.
constexpr flag_option flag_options[] = {
    {"--headless", &options::headless},         {"--fullscreen", &options::fullscreen},
    {"--check-data", &options::check_data},     {"--overlay", &options::overlay},
    {"--test-pattern", &options::test_pattern}, {"--watch", &options::watch},
};

// One option with a whole number. parse_options reads the value, tests it against min and max,
// both included, and calls set only when it fits.
struct number_option {
    const char* name;
    int64_t min, max;
    // Becomes the format for bad, so it needs exactly one %s; a missing value is shown as ''.
    const char* message;  // with the value given as %s
    // A function and not a member pointer, because the fields differ in type. The casts to int in
    // the table lose nothing, as the limits of those rows are small and were tested before.
    void (*set)(options&, int64_t);
};
// The range cannot express every rule: --fps is listed as 60 to 70, but 65 is turned away by an
// extra test in parse_options.
const number_option number_options[] = {
    {"--scale", 1, 16, "--scale needs a whole number from 1 to 16, not '%s'",
     [](options& o, int64_t n) { o.scale = int(n); }},
    {"--every", 1, INT64_MAX, "--every needs a whole number of 1 or more, not '%s'",
     [](options& o, int64_t n) { o.every = n; }},
    {"--until", 0, INT64_MAX, "--until needs a refresh number, not '%s'",
     [](options& o, int64_t n) { o.until = n; }},
    {"--start-stage", 0, last_start_stage,
     "--start-stage needs a stage from 0 to 33 (the show's last), not '%s'",
     [](options& o, int64_t n) { o.start_stage = int(n); }},
    {"--fps", 60, 70, "--fps takes 60 or 70, not '%s'",
     [](options& o, int64_t n) { o.fps = int(n); }},
    {"--audio-delay", 0, 1000, "--audio-delay needs milliseconds from 0 to 1000, not '%s'",
     [](options& o, int64_t n) { o.audio_delay_ms = int(n); }},
};

// One option with a text value, copied into its field as typed; whether the directory or file
// exists is not looked at while parsing.
struct name_option {
    const char* name;
    std::string options::*field;
    const char* what;  // "needs ..."
};
const name_option name_options[] = {
    {"--data", &options::data_dir, "a directory"},
    {"--render", &options::render_out, "a directory or a video file name"},
    {"--frame-log", &options::frame_log, "a file name"},
    {"--export-web", &options::export_web, "a directory"},
};

}  // namespace

// Returns -1 when the program should go on, else the exit status: 0 or 1 after --help or
// --version, 2 for a refused command line. The arguments are read into a local options object,
// then checked against each other, and only then stored for the whole program, so a refused
// command line leaves the stored options as they were. host_version is called only for --version.
int parse_options(int argc, char** argv, std::string (*host_version)()) {
    options o;
    std::set<std::string> given;
    // need moves i on when it takes a value from the next argument, so that argument is not read
    // as an option in the next round.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string value;
        bool has_inline = false;
        if (a.rfind("--", 0) == 0) {
            // Split at the first '=', so "--data=a=b" gives the option --data with the value
            // "a=b". Arguments that do not start with "--", such as -h, are not split.
            size_t eq = a.find('=');
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                has_inline = true;
            }
        }
        // Given twice, one of the two would be dropped without a word.
        if (a.rfind("--", 0) == 0 && !given.insert(a).second)
            return bad("%s is given more than once", a.c_str());
        // The option's value: after '=' or the next argument (nullptr: none left).
        auto need = [&]() -> const char* {
            // The pointer is into value, which lives for this round of the loop only; whatever is
            // kept has to be copied.
            if (has_inline) return value.c_str();
            if (i + 1 >= argc) return nullptr;
            // Each call takes another argument, so an option may call need only once. The argument
            // is taken whatever it starts with, which lets "--until -5" reach the range test and
            // its message.
            return argv[++i];
        };
        // Answered at once: a mistake before it on the command line is still refused first, while
        // what follows it is not read.
        if (a == "--help" || a == "-h") return print_text(usage_text);
        if (a == "--version") {
            return print_text(std::string("tarni ") + TARNI_VERSION + "\n" + host_version() + "\n" +
                              tarni::kit_player_version() +
                              "\nMIT licence: the program, and the default data set and "
                              "soundtrack its\ngenerators make (the copyright file of the "
                              "installation has the text).\n");
        }
        bool known = false;
        for (const flag_option& f : flag_options)
            if (a == f.name) {
                o.*f.field = true;
                known = true;
            }
        for (const number_option& n : number_options)
            if (a == n.name) {
                const char* v = need();
                int64_t x = 0;
                // The order matters: x holds the number only once parse_int has succeeded, and v
                // may be null until the first test has passed.
                if (!v || !parse_int(v, x) || x < n.min || x > n.max ||
                    (a == "--fps" && x != 60 && x != 70))
                    return bad(n.message, v ? v : "");
                n.set(o, x);
                known = true;
            }
        for (const name_option& n : name_options)
            if (a == n.name) {
                const char* v = need();
                // An empty text is refused as well as a missing one, because check_combinations
                // takes an empty field to mean that the option was not given.
                if (!v || !*v) {
                    // The %s stays in the text for bad to fill with the option's name: "--data
                    // needs a directory".
                    const std::string text = std::string("%s needs ") + n.what;
                    return bad(text.c_str(), n.name);
                }
                o.*n.field = v;
                known = true;
            }
        if (known) continue;
        if (a == "--device") {
            const char* v = need();
            if (!v) return bad("%s needs a value: auto, sdl or none", "--device");
            // strcmp gives 0 for a match, so the condition holds only when v is none of the three.
            if (std::strcmp(v, "auto") && std::strcmp(v, "sdl") && std::strcmp(v, "none"))
                return bad("unknown sound device '%s' (use auto, sdl or none)", v);
            o.device = v;
        } else if (a == "--frames") {
            const char* v = need();
            if (!v) return bad("%s needs A:B or none", "--frames");
            int status = 0;
            if (!parse_frames(v, o, status)) return status;
        } else if (a == "--keys") {
            const char* v = need();
            std::string error;
            // With no value at all parse_key_script is not called and error stays empty, so the
            // message ends after its colon.
            if (!v || !parse_key_script(v, o.keys, error)) {
                const std::string text = "--keys needs REFRESH:KEY[,...]: " + error;
                return bad("%s", text.c_str());
            }
        } else if (a == "--video-quality") {
            const char* v = need();
            if (!v || (std::strcmp(v, "good") && std::strcmp(v, "lossless")))
                return bad("--video-quality takes good or lossless, not '%s'", v ? v : "");
            // v is one of the two words by now, so anything but lossless is good.
            o.quality = std::strcmp(v, "lossless") == 0 ? options::video_quality::lossless
                                                        : options::video_quality::good;
        } else {
            // Shows argv[i] and not a, so the user sees the argument whole, with its "=value". No
            // value was taken in this round, so i still points at it. A plain word without dashes
            // ends up here too.
            return bad("unknown option '%s'", argv[i]);
        }
    }
    // Runs after the loop, when all options are known, so the order in which they were typed makes
    // no difference to which combinations are refused.
    if (const int status = check_combinations(o, given); status >= 0) return status;
    mutable_options() = o;
    return -1;
}

}  // namespace vpc
