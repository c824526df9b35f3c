#include "output/export_web.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "musickit/bake.h"
#include "output/process.h"
#include "vpc/file_checks.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace vpc {
namespace {

// What the page needs of the web build, and of the data set (the module is replaced
// by its baked soundtrack and timeline, so the page does not download it).
const char* const web_files[] = {"index.html", "tarni-page.js", "tarni.js", "tarni.wasm"};
const char* const data_files[] = {"tarni.dat", "tarni.3d", "tarni.ofs", "tarni.gen"};

bool is_dir(const std::string& p) {
    return files::is_directory(p);
}
bool is_file(const std::string& p) {
    return files::is_regular_file(p);
}
uint64_t file_size(const std::string& p) {
    return files::size_of(p);
}
std::string exe_dir() {
    return files::program_directory();
}

// The web build: $TARNI_WEB_BUILD, else build/web beside this program's build
// directory, else the installed share/tarni/web.
std::string find_web_build(std::vector<std::string>& tried) {
    std::vector<std::string> places;
    if (const char* env = std::getenv("TARNI_WEB_BUILD"); env && *env) places.push_back(env);
    const std::string exe = exe_dir();
    if (!exe.empty()) {
        places.push_back(exe + "/../web");
        places.push_back(exe + "/../share/tarni/web");
    }
    for (const std::string& p : places) {
        bool all = true;
        for (const char* f : web_files) all = all && is_file(p + "/" + f);
        if (all) return p;
        tried.push_back(p);
    }
    return "";
}

bool copy_file(const std::string& from, const std::string& to, std::string& why) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) {
        why = from + ": cannot open: " + std::strerror(errno);
        return false;
    }
    std::FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) {
        why = to + ": cannot write: " + std::strerror(errno);
        std::fclose(in);
        return false;
    }
    char buffer[65536];
    size_t got;
    bool ok = true;
    while (ok && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        ok = std::fwrite(buffer, 1, got, out) == got;
    ok = ok && !std::ferror(in);
    std::fclose(in);
    if (std::fclose(out) != 0) ok = false;
    if (!ok) why = "cannot copy " + from + " to " + to + ": " + std::strerror(errno);
    return ok;
}

bool write_text(const std::string& path, const std::string& text, std::string& why) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) why = path + ": cannot write: " + std::strerror(errno);
    return ok;
}

bool make_dir(const std::string& p, std::string& why) {
    if (mkdir(p.c_str(), 0777) == 0 || (errno == EEXIST && is_dir(p))) return true;
    why = errno == EEXIST ? p + " is not a directory"
                          : "cannot create the directory " + p + ": " + std::strerror(errno);
    return false;
}

// Opus in Ogg at 128 kbit/s through ffmpeg (about 1 MB a minute), or the WAV itself
// where ffmpeg is missing or fails. Returns the soundtrack's file name in `dir`.
std::string encode_soundtrack(const std::string& wav, const std::string& dir) {
    const std::string ogg = dir + "/soundtrack.ogg";
    if (detail::program_exists("ffmpeg")) {
        const pid_t pid = detail::spawn({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i",
                                         wav, "-c:a", "libopus", "-b:a", "128k", ogg},
                                        nullptr);
        if (pid > 0 && detail::wait_for(pid) == 0 && is_file(ogg)) {
            std::remove(wav.c_str());
            std::remove((dir + "/soundtrack.wav").c_str());
            return "soundtrack.ogg";
        }
        std::fprintf(stderr, "tarni: ffmpeg could not encode the soundtrack; keeping it as WAV\n");
        std::remove(ogg.c_str());
    } else {
        std::fprintf(stderr,
                     "tarni: ffmpeg is not installed (apt-get install ffmpeg); the soundtrack "
                     "stays WAV (about 10 MB a minute)\n");
    }
    std::remove(ogg.c_str());
    const std::string final_wav = dir + "/soundtrack.wav";
    if (std::rename(wav.c_str(), final_wav.c_str()) != 0) return "";
    return "soundtrack.wav";
}

int fail(const std::string& why) {
    std::fprintf(stderr, "tarni: %s\n", why.c_str());
    record_failure();
    return run_exit_status();
}

}  // namespace

int export_web(std::vector<int64_t> (*stage_marks)()) {
    const options& o = current_options();
    const std::string dir = o.export_web;
    std::vector<std::string> tried;
    const std::string web = find_web_build(tried);
    if (web.empty()) {
        std::string where;
        for (const std::string& t : tried) where += "\n  " + t;
        return fail("the web build is not present (looked in:" + where +
                    ")\nBuild it from the source tree with:\n"
                    "  cmake --preset web && cmake --build --preset web\n"
                    "or name its directory in TARNI_WEB_BUILD.");
    }
    for (const char* f : data_files)
        if (!is_file(data_path(f))) return fail(data_path(f) + ": missing (the show's data set)");
    const std::string module = data_path("tarni.XM");
    if (!is_file(module)) return fail(module + ": missing (the show's soundtrack)");

    std::string why;
    if (!make_dir(dir, why) || !make_dir(dir + "/data", why)) return fail(why);

    std::fprintf(stderr, "tarni: baking the soundtrack of %s\n", module.c_str());
    const std::string tmp_wav = dir + "/.soundtrack-baking.wav";
    tarni::baked_timeline line;
    why = tarni::bake_soundtrack(module, tmp_wav, line);
    if (!why.empty()) {
        std::remove(tmp_wav.c_str());
        if (why == "interrupted") return run_exit_status();
        return fail(why);
    }
    if (!write_text(dir + "/data/" + tarni::baked_timeline_name, tarni::format_baked_timeline(line),
                    why)) {
        std::remove(tmp_wav.c_str());
        return fail(why);
    }
    const std::string soundtrack = encode_soundtrack(tmp_wav, dir);
    if (quit_was_requested()) {  // Ctrl+C reached the encoder too: stop here
        std::remove(tmp_wav.c_str());
        return run_exit_status();
    }
    if (soundtrack.empty()) {
        std::remove(tmp_wav.c_str());
        return fail("cannot keep the soundtrack in " + dir);
    }

    for (const char* f : data_files)
        if (!copy_file(data_path(f), dir + "/data/" + f, why)) return fail(why);
    for (const char* f : web_files)
        if (!copy_file(web + "/" + f, dir + "/" + f, why)) return fail(why);

    // The page's list of what to fetch, with sizes for its progress bar.
    uint64_t total = 0;
    std::string manifest = "{\n  \"version\": \"" TARNI_VERSION "\",\n  \"data\": [";
    std::vector<std::string> names(std::begin(data_files), std::end(data_files));
    names.push_back(tarni::baked_timeline_name);
    for (size_t i = 0; i < names.size(); ++i) {
        const uint64_t n = file_size(dir + "/data/" + names[i]);
        total += n;
        manifest += std::string(i ? ", " : "") + "{\"name\": \"" + names[i] +
                    "\", \"size\": " + std::to_string(n) + "}";
    }
    const uint64_t sound_size = file_size(dir + "/" + soundtrack);
    const uint64_t wasm_size = file_size(dir + "/tarni.wasm");
    total += sound_size + wasm_size + file_size(dir + "/tarni.js");
    manifest += "],\n  \"soundtrack\": {\"name\": \"" + soundtrack +
                "\", \"size\": " + std::to_string(sound_size) + "},\n  \"wasm\": {\"name\": " +
                "\"tarni.wasm\", \"size\": " + std::to_string(wasm_size) + "},\n";
    // The stage bar: each stage's start and the soundtrack's length, in ms.
    const std::vector<int64_t> marks = stage_marks ? stage_marks() : std::vector<int64_t>();
    manifest += "  \"stages\": [";
    for (size_t i = 0; i < marks.size(); ++i)
        manifest +=
            (i ? ", " : "") + (marks[i] < 0 ? std::string("null") : std::to_string(marks[i]));
    manifest +=
        "],\n  \"length_ms\": " +
        std::to_string(uint64_t(line.samples) * 1000 / uint64_t(line.rate > 0 ? line.rate : 1)) +
        "\n}\n";
    if (!write_text(dir + "/files.json", manifest, why)) return fail(why);
    std::printf(
        "Exported the show to %s (%.1f MB to download; %.0f s of soundtrack as %s).\n"
        "Serve the folder with any static web server, e.g.\n"
        "  python3 -m http.server --bind 127.0.0.1 --directory %s 8000\n"
        "and open http://127.0.0.1:8000/\n",
        dir.c_str(), double(total) / 1e6, double(line.samples) / line.rate, soundtrack.c_str(),
        dir.c_str());
    return run_exit_status();
}

}  // namespace vpc
