#include "preview.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/program.h"
#include "host/common/overlay.h"
#include "output/png_file.h"
#include "png_io.h"
#include "show/cue_rules.h"
#include "temp_guard.h"

namespace datatool {
namespace {

namespace fs = std::filesystem;

constexpr int stages = tarni::show_end_stage;  // 0-33
constexpr int cell_w = 320, cell_h = 240, label_h = 12, columns = 6;
// The first pass writes every 16th refresh (a quarter of a second): the frame nearest a
// stage's middle is among them unless the stage is shorter, and those few stages are
// rendered exactly in a second pass.
constexpr int64_t pass_step = 16;

// A signal while the renders run: the child is ended and the work removed in order.
volatile sig_atomic_t g_signal = 0;
void note_signal(int sig) {
    g_signal = sig;
}

struct signal_scope {
    struct sigaction old[3];
    signal_scope() {
        struct sigaction sa {};
        sa.sa_handler = note_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no SA_RESTART: the wait for the child returns at once
        const int sigs[3] = {SIGINT, SIGTERM, SIGHUP};
        for (int i = 0; i < 3; ++i) {
            sigaction(sigs[i], nullptr, &old[i]);
            if (old[i].sa_handler != SIG_IGN) sigaction(sigs[i], &sa, nullptr);
        }
    }
    ~signal_scope() {
        const int sigs[3] = {SIGINT, SIGTERM, SIGHUP};
        for (int i = 0; i < 3; ++i) sigaction(sigs[i], &old[i], nullptr);
    }
};

// Runs `tarni ARGS` (the program linked into this one) in a child process whose
// output goes to err_path; its exit status, or -1 after a signal ended the wait.
int run_tarni(std::vector<std::string> args, const std::string& err_path) {
    args.insert(args.begin(), "tarni");
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        // Ends with us whatever way we end, and takes no Ctrl+C of its own.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        setpgid(0, 0);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
        const int quiet = open("/dev/null", O_WRONLY);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (quiet < 0 || err < 0) _exit(1);
        dup2(quiet, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = vpc::program_main(int(args.size()), argv.data(), vpc::native_shell());
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(rc);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR || g_signal) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
    }
    if (g_signal) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One line of the frame log: refresh, mode, stage and the cue counts.
struct log_line {
    int64_t refresh = -1;
    double ms = 0;
    std::string mode;
    std::array<int32_t, 8> cue{};  // by sync value (4 and 6 unused)
};

std::vector<log_line> read_frame_log(const std::string& path) {
    std::vector<log_line> lines;
    std::ifstream f(path);
    std::string text;
    while (std::getline(f, text)) {
        if (text.empty() || text[0] < '0' || text[0] > '9') continue;  // header, notes
        std::istringstream s(text);
        log_line l;
        s >> l.refresh >> l.ms >> l.mode >> l.cue[0] >> l.cue[1] >> l.cue[2] >> l.cue[3] >>
            l.cue[5] >> l.cue[7];
        if (s) lines.push_back(l);
    }
    return lines;
}

// The part the sequence runs at a line: the first whose ending count has not come.
int running_part(const log_line& l) {
    for (int p = 1; p <= tarni::part_count; ++p)
        if (l.cue[tarni::part_end_cue(p)] < tarni::part_end_count(p)) return p;
    return tarni::part_count + 1;
}

struct pick {
    const log_line* line = nullptr;  // null: the stage never came
    std::string png;                 // its PNG
};

// A sheet cell: the frame at 320x240 (4:3, as it is shown), under it a label.
void draw_cell(std::vector<uint8_t>& sheet, int sheet_w, int cx, int cy, const png_image* im,
               const std::string& label) {
    for (int y = 0; y < cell_h; ++y) {
        uint8_t* out = sheet.data() + (size_t(cy + y) * size_t(sheet_w) + size_t(cx)) * 3;
        for (int x = 0; x < cell_w; ++x, out += 3) {
            if (!im) {
                out[0] = out[1] = out[2] = 40;
                continue;
            }
            // 320x200 rows stretched by 6/5; 640x480 averaged two by two.
            const uint32_t sx = im->width / cell_w, sy = im->height / cell_h;
            const bool tall = im->height < uint32_t(cell_h);
            uint32_t sum[3] = {0, 0, 0}, n = 0;
            const uint32_t x0 = uint32_t(x) * std::max(1u, sx);
            const uint32_t y0 = tall ? uint32_t(y) * im->height / cell_h : uint32_t(y) * sy;
            for (uint32_t dy = 0; dy < std::max(1u, tall ? 1u : sy); ++dy)
                for (uint32_t dx = 0; dx < std::max(1u, sx); ++dx) {
                    const uint16_t v = im->samples[size_t(y0 + dy) * im->width + x0 + dx];
                    for (int c = 0; c < 3; ++c) sum[c] += im->palette[v][size_t(c)];
                    ++n;
                }
            for (int c = 0; c < 3; ++c) out[c] = uint8_t(sum[c] / n);
        }
    }
    std::vector<uint8_t> strip(size_t(cell_w) * label_h * 3, 0);
    vpc::detail::draw_overlay_rgb(strip.data(), cell_w, label_h, label, 1);
    for (int y = 0; y < label_h; ++y)
        std::copy_n(strip.data() + size_t(y) * cell_w * 3, cell_w * 3,
                    sheet.data() + (size_t(cy + cell_h + y) * size_t(sheet_w) + size_t(cx)) * 3);
}

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The renders and the sheet, in the work directory; "" or the problem.
std::string make_sheet(const std::string& set, const std::string& work, std::vector<uint8_t>& sheet,
                       int& sheet_w, int& sheet_h, std::vector<std::string>& notes) {
    const std::string render = work + "/render", err = work + "/render.txt";
    const auto failed = [&](int rc) {
        std::ifstream f(err);
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return "the render of " + set + " failed (status " + std::to_string(rc) + ")" +
               (text.empty() ? "" : ":\n" + text);
    };
    int rc =
        run_tarni({"--data", set, "--render", render, "--every", std::to_string(pass_step)}, err);
    if (rc < 0) return "";
    if (rc != 0) return failed(rc);
    const std::vector<log_line> log = read_frame_log(render + "/frames.log");
    // Each stage's refreshes, first to last (the stages only grow).
    std::array<int64_t, stages> first, last;
    first.fill(-1);
    last.fill(-1);
    for (const log_line& l : log) {
        const int s = l.cue[0];
        if (s < 0 || s >= stages) continue;
        if (first[size_t(s)] < 0) first[size_t(s)] = l.refresh;
        last[size_t(s)] = l.refresh;
    }
    const auto line_of = [&](int64_t k) -> const log_line* {
        const auto it = std::lower_bound(
            log.begin(), log.end(), k, [](const log_line& l, int64_t v) { return l.refresh < v; });
        return it != log.end() && it->refresh == k ? &*it : nullptr;
    };
    const auto png_name = [](const std::string& dir, int64_t k) {
        char name[32];
        std::snprintf(name, sizeof name, "/%06lld.png", (long long)k);
        return dir + name;
    };
    std::array<pick, stages> picks;
    std::vector<int64_t> exact;  // stages too short for the first pass
    for (int s = 0; s < stages; ++s) {
        if (first[size_t(s)] < 0) continue;
        const int64_t mid = (first[size_t(s)] + last[size_t(s)]) / 2;
        int64_t k = (mid + pass_step / 2) / pass_step * pass_step;
        if (k > last[size_t(s)]) k -= pass_step;
        if (k < first[size_t(s)]) k += pass_step;
        if (k >= first[size_t(s)] && k <= last[size_t(s)]) {
            picks[size_t(s)] = {line_of(k), png_name(render, k)};
        } else {
            exact.push_back(mid);
            picks[size_t(s)] = {line_of(mid), png_name(work + "/exact", mid)};
        }
    }
    if (!exact.empty()) {
        std::string list;
        for (int64_t k : exact) list += (list.empty() ? "" : ",") + std::to_string(k);
        rc = run_tarni({"--data", set, "--render", work + "/exact", "--frames", list, "--until",
                        std::to_string(exact.back())},
                       err);
        if (rc < 0) return "";
        if (rc != 0) return failed(rc);
    }
    const int rows = (stages + columns - 1) / columns;
    sheet_w = columns * cell_w;
    sheet_h = rows * (cell_h + label_h);
    sheet.assign(size_t(sheet_w) * size_t(sheet_h) * 3, 0);
    int missing = 0;
    for (int s = 0; s < stages; ++s) {
        const int cx = (s % columns) * cell_w, cy = (s / columns) * (cell_h + label_h);
        const pick& p = picks[size_t(s)];
        png_image im;
        std::string label = "STAGE " + std::to_string(s);
        if (!p.line) {
            label += "  NOT REACHED";
            notes.push_back("stage " + std::to_string(s) + ": never reached");
            ++missing;
            draw_cell(sheet, sheet_w, cx, cy, nullptr, label);
            continue;
        }
        if (const std::string problem = read_png(p.png, im); !problem.empty())
            return p.png + ": " + problem;
        const int part = running_part(*p.line);
        char line[160];
        std::snprintf(
            line, sizeof line, "stage %d: refresh %lld at %.3f s, %s", s,
            (long long)p.line->refresh, p.line->ms / 1000.0,
            part <= tarni::part_count ? tarni::part_label(part).c_str() : "after the last part");
        notes.push_back(line);
        if (part <= tarni::part_count)
            label +=
                "  " + std::to_string(part) + " " + upper(tarni::part_rules[size_t(part - 1)].name);
        label += "  " + std::to_string(p.line->refresh);
        draw_cell(sheet, sheet_w, cx, cy, &im, label);
    }
    if (missing > 0)
        notes.push_back(std::to_string(missing) +
                        " stages never came (tarni-data cues says why): their cells are grey");
    return "";
}

// Writes bytes to path through a temporary beside it and a rename, so a failure or a
// signal leaves path as it was; "" or the problem.
std::string write_whole(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return "cannot write: out of memory";
    const fs::path target(path);
    std::string name = ".";  // built in steps: GCC 12 warns falsely on "." + string
    name += target.filename().string();
    name += ".tarni-data-XXXXXX";
    std::string tmp = (target.parent_path() / name).string();
    hold_signals(true);  // made and registered before a signal can come
    const int fd = mkstemp(tmp.data());
    const int error = errno;
    const bool guarded = fd >= 0 && guard_temp_path(tmp);
    hold_signals(false);
    if (fd < 0) return std::string("cannot write: ") + std::strerror(error);
    const mode_t mask = umask(0);
    umask(mask);
    bool ok = guarded && fchmod(fd, 0666 & ~mask) == 0;
    for (size_t at = 0; ok && at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) at += size_t(n);
    }
    std::string problem = ok ? "" : std::string("cannot write: ") + std::strerror(errno);
    if (close(fd) != 0 && problem.empty())
        problem = std::string("cannot write: ") + std::strerror(errno);
    if (problem.empty() && rename(tmp.c_str(), path.c_str()) != 0)
        problem = std::string("cannot write: ") + std::strerror(errno);
    hold_signals(true);
    if (!problem.empty()) unlink(tmp.c_str());
    clear_temp_paths();
    hold_signals(false);
    return problem;
}

}  // namespace

int preview(const std::string& set_dir, const std::string& out_png, report& r) {
    std::error_code ec;
    if (!fs::is_directory(set_dir, ec)) {
        r.problems.push_back(set_dir + ": not a directory");
        return 1;
    }
    const char* tmp_root = std::getenv("TMPDIR");
    std::string work =
        std::string(tmp_root && *tmp_root ? tmp_root : "/tmp") + "/tarni-preview-XXXXXX";
    if (!mkdtemp(work.data())) {
        r.problems.push_back("cannot make a temporary directory: " +
                             std::string(std::strerror(errno)));
        return 1;
    }
    std::vector<uint8_t> sheet;
    int w = 0, h = 0;
    std::string problem;
    {
        signal_scope signals;
        std::string set = set_dir;
        if (fs::exists(fs::path(set_dir) / "manifest.json", ec)) {
            // An unpacked set: packed first, as the show would read it.
            set = work + "/set";
            report packing;
            if (pack(set_dir, set, packing) != 0) {
                r.problems = packing.problems;
                problem = "-";
            }
            r.warnings = packing.warnings;  // edits the show cannot show, cues
        }
        if (problem.empty() && !g_signal) problem = make_sheet(set, work, sheet, w, h, r.notes);
    }
    hold_signals(true);  // a signal now waits until the work is gone
    fs::remove_all(work, ec);
    hold_signals(false);
    if (g_signal) return 128 + g_signal;
    if (problem == "-") return 1;
    if (!problem.empty()) {
        r.problems.push_back(problem);
        return 1;
    }
    vpc::png::image im;
    im.width = uint32_t(w);
    im.height = uint32_t(h);
    im.type = vpc::png::colour::rgb;
    im.pixels = sheet.data();
    problem = write_whole(out_png, vpc::png::encode(im));
    if (!problem.empty()) {
        r.problems.push_back(out_png + ": " + problem);
        return 1;
    }
    r.notes.push_back(out_png + ": the 34 stages of " + set_dir + ", " + std::to_string(w) + "x" +
                      std::to_string(h));
    return 0;
}

}  // namespace datatool
