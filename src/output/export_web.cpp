// tarni --export-web DIR. Every file of the site is first written in full as an
// unnamed temporary file (output/temp_file.h) on DIR's file system; only when all of
// them are complete are DIR and DIR/data made and the files linked in, index.html
// last. So a failure or a signal before that leaves nothing (not even after SIGKILL),
// an earlier site in DIR stays as it was, and a failure while linking removes the
// half-written site. The message says which.
#include "output/export_web.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "musickit/bake.h"
#include "output/process.h"
#include "output/temp_file.h"
#include "vpc/file_checks.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace vpc {
namespace {

// What the page needs of the web build, and of the data set (the module is replaced
// by its baked soundtrack and timeline, so the page does not download it).
const char* const web_files[] = {"index.html", "tarni-page.js", "tarni.js", "tarni.wasm"};
const char* const data_files[] = {"tarni.dat", "tarni.3d", "tarni.ofs", "tarni.gen"};
// Every name a site of ours has in DIR: what a half-written one is removed by.
const char* const site_names[] = {"index.html",     "tarni-page.js",  "tarni.js",
                                  "tarni.wasm",     "files.json",     "soundtrack.ogg",
                                  "soundtrack.wav", "data/tarni.dat", "data/tarni.3d",
                                  "data/tarni.ofs", "data/tarni.gen", "data/tarni.timeline"};

bool is_file(const std::string& p) {
    return files::is_regular_file(p);
}

// The web build: $TARNI_WEB_BUILD, else build/web beside this program's build
// directory, else the installed share/tarni/web.
std::string find_web_build(std::vector<std::string>& tried) {
    std::vector<std::string> places;
    if (const char* env = std::getenv("TARNI_WEB_BUILD"); env && *env) places.push_back(env);
    const std::string exe = files::program_directory();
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

// The directory that holds `path` (trailing slashes ignored).
std::string parent_of(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool write_all(int fd, const char* p, size_t n) {
    while (n) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

uint64_t size_of_fd(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
}

// The site as it is made: each file's name in DIR and its temporary file, which the
// destructor discards unless it was linked into place.
struct site {
    std::string dir;       // DIR as given
    std::string temp_dir;  // where the temporary files are made: DIR, or its parent
    bool dir_existed = false;
    struct file {
        std::string name;  // in DIR, e.g. "data/tarni.dat"
        detail::temp_file temp;
    };
    std::list<file> files;  // a list: the pointers handed out stay valid

    site() = default;
    site(const site&) = delete;
    site& operator=(const site&) = delete;
    ~site() {
        for (file& f : files) f.temp.discard();
    }

    // A new temporary file for `name`; nullptr with the reason in `why`.
    file* add(const std::string& name, std::string& why) {
        std::string leaf = name;
        for (char& c : leaf)
            if (c == '/') c = '-';
        detail::temp_file t;
        if (!t.create(temp_dir, "export-" + leaf)) {
            why = dir_existed ? "cannot write in " + dir + ": " + std::strerror(errno)
                              : "cannot create the directory " + dir + ": " + std::strerror(errno);
            return nullptr;
        }
        files.push_back({name, t});
        return &files.back();
    }
    file* find(const std::string& name) {
        for (file& f : files)
            if (f.name == name) return &f;
        return nullptr;
    }
    void drop(const std::string& name) {
        for (auto i = files.begin(); i != files.end(); ++i)
            if (i->name == name) {
                i->temp.discard();
                files.erase(i);
                return;
            }
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

bool copy_into(const std::string& from, site& s, const std::string& name, std::string& why) {
    site::file* f = s.add(name, why);
    if (!f) return false;
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) {
        why = from + ": cannot open: " + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    size_t got;
    bool ok = true;
    while (ok && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        ok = write_all(f->temp.fd, buffer, got);
    if (!ok) {
        why = s.path(name) + ": cannot write: " + std::strerror(errno);
    } else if (std::ferror(in)) {
        ok = false;
        why = from + ": read error";
    }
    std::fclose(in);
    return ok;
}

bool write_text(site& s, const std::string& name, const std::string& text, std::string& why) {
    site::file* f = s.add(name, why);
    if (!f) return false;
    if (write_all(f->temp.fd, text.data(), text.size())) return true;
    why = s.path(name) + ": cannot write: " + std::strerror(errno);
    return false;
}

// Bakes the module's soundtrack and timeline into the site (soundtrack.wav for now).
std::string bake_into(const std::string& module, site& s, tarni::baked_timeline& line) {
    std::string why;
    site::file* f = s.add("soundtrack.wav", why);
    if (!f) return why;
    const int fd = dup(f->temp.fd);
    std::FILE* wav = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!wav) {
        if (fd >= 0) close(fd);
        return s.path("soundtrack.wav") + ": cannot write: " + std::strerror(errno);
    }
    why = tarni::bake_soundtrack(module, wav, s.path("soundtrack.wav"), line);
    if (std::fclose(wav) != 0 && why.empty())
        why = s.path("soundtrack.wav") + ": cannot write: " + std::strerror(errno);
    return why;
}

// Opus in Ogg at 128 kbit/s through ffmpeg (about 1 MB a minute) in place of the WAV,
// or the WAV itself where ffmpeg is missing or fails (it says so). False only when a
// signal came: ffmpeg is then stopped.
bool encode_soundtrack(site& s) {
    if (!detail::program_exists("ffmpeg")) {
        std::fprintf(stderr,
                     "tarni: ffmpeg is not installed (apt-get install ffmpeg); the soundtrack "
                     "stays WAV (about 10 MB a minute)\n");
        return true;
    }
    std::string why;
    site::file* ogg = s.add("soundtrack.ogg", why);
    if (!ogg) {
        std::fprintf(stderr, "tarni: %s; keeping the soundtrack as WAV\n", why.c_str());
        return true;
    }
    const site::file* wav = s.find("soundtrack.wav");
    // The child has the WAV as descriptor 3 and the Ogg file as 4.
    const pid_t pid = detail::spawn({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "wav",
                                     "-i", wav->temp.child_path(3), "-c:a", "libopus", "-b:a",
                                     "128k", "-f", "ogg", ogg->temp.child_path(4)},
                                    nullptr, {wav->temp.fd, ogg->temp.fd});
    int status = -1;
    if (pid > 0) {
        while (!detail::wait_for_within(pid, 100, &status)) {
            if (quit_was_requested()) {
                detail::kill_and_reap(pid);
                return false;
            }
        }
    }
    if (status == 0 && size_of_fd(ogg->temp.fd) > 0) {
        s.drop("soundtrack.wav");
        return true;
    }
    if (quit_was_requested()) return false;
    std::fprintf(stderr, "tarni: ffmpeg could not encode the soundtrack (%s); keeping it as WAV\n",
                 pid > 0 ? ("exit status " + std::to_string(status)).c_str() : "it did not start");
    s.drop("soundtrack.ogg");
    return true;
}

// The page's list of what to fetch, with sizes for its progress bar, and their total.
bool write_manifest(site& s, const std::string& soundtrack, const std::vector<int64_t>& marks,
                    uint64_t length_ms, uint64_t& total, std::string& why) {
    const auto size = [&](const std::string& name) { return size_of_fd(s.find(name)->temp.fd); };
    total = 0;
    std::string manifest = "{\n  \"version\": \"" TARNI_VERSION "\",\n  \"data\": [";
    std::vector<std::string> names(std::begin(data_files), std::end(data_files));
    names.push_back(tarni::baked_timeline_name);
    for (size_t i = 0; i < names.size(); ++i) {
        const uint64_t n = size("data/" + names[i]);
        total += n;
        manifest += std::string(i ? ", " : "") + "{\"name\": \"" + names[i] +
                    "\", \"size\": " + std::to_string(n) + "}";
    }
    const uint64_t sound_size = size(soundtrack);
    const uint64_t wasm_size = size("tarni.wasm");
    total += sound_size + wasm_size + size("tarni.js");
    manifest += "],\n  \"soundtrack\": {\"name\": \"" + soundtrack +
                "\", \"size\": " + std::to_string(sound_size) + "},\n  \"wasm\": {\"name\": " +
                "\"tarni.wasm\", \"size\": " + std::to_string(wasm_size) + "},\n";
    // The stage bar's marks (null: a stage the module never reaches).
    manifest += "  \"stages\": [";
    for (size_t i = 0; i < marks.size(); ++i)
        manifest +=
            (i ? ", " : "") + (marks[i] < 0 ? std::string("null") : std::to_string(marks[i]));
    manifest += "],\n  \"length_ms\": " + std::to_string(length_ms) + "\n}\n";
    return write_text(s, "files.json", manifest, why);
}

bool make_dir(const std::string& p, bool& made, std::string& why) {
    made = false;
    if (mkdir(p.c_str(), 0777) == 0) {
        made = true;
        return true;
    }
    if (errno == EEXIST && files::is_directory(p)) return true;
    why = errno == EEXIST ? p + " is not a directory"
                          : "cannot create the directory " + p + ": " + std::strerror(errno);
    return false;
}

// Makes DIR and DIR/data and links every file in, index.html last (a site without it
// is not taken for a whole one). On a failure removes what it did: "" when nothing of
// an earlier site was touched, else what the message adds.
bool publish(site& s, std::string& why, std::string& undone) {
    bool made_dir = false, made_data = false;
    if (!make_dir(s.dir, made_dir, why) || !make_dir(s.path("data"), made_data, why)) {
        if (made_dir) rmdir(s.dir.c_str());
        undone = "nothing written to " + s.dir;
        return false;
    }
    std::vector<site::file*> order;
    for (site::file& f : s.files)
        if (f.name != "index.html") order.push_back(&f);
    order.push_back(s.find("index.html"));
    bool linked_any = false;
    for (site::file* f : order) {
        if (!f->temp.publish(s.path(f->name))) {
            why = s.path(f->name) + ": cannot write: " + std::strerror(errno);
            if (linked_any) {
                for (const char* n : site_names) unlink(s.path(n).c_str());
                undone = "the half-written site in " + s.dir + " is removed";
            } else {
                undone = "nothing written to " + s.dir;
            }
            if (made_data || linked_any) rmdir(s.path("data").c_str());
            if (made_dir) rmdir(s.dir.c_str());
            return false;
        }
        linked_any = true;
    }
    // An earlier export's soundtrack of the other kind would only take room.
    const bool ogg = s.find("soundtrack.ogg") != nullptr;
    unlink(s.path(ogg ? "soundtrack.wav" : "soundtrack.ogg").c_str());
    return true;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "tarni: %s\n", why.c_str());
    record_failure();
    return run_exit_status();
}

int interrupted(const site& s) {
    std::fprintf(stderr, "tarni: interrupted; nothing written to %s\n", s.dir.c_str());
    return run_exit_status();
}

}  // namespace

int export_web(std::vector<int64_t> (*stage_marks)()) {
    const options& o = current_options();
    std::vector<std::string> tried;
    const std::string web = find_web_build(tried);
    if (web.empty()) {
        std::string where;
        for (const std::string& t : tried) where += "\n  " + t;
        return fail("the web build is not present (looked in:" + where +
                    ")\nInstall the package tarni-web (tarni-web_" TARNI_VERSION
                    "_all.deb) or build it from the source tree with:\n"
                    "  cmake --preset web && cmake --build --preset web\n"
                    "or name its directory in TARNI_WEB_BUILD.");
    }
    for (const char* f : data_files)
        if (!is_file(data_path(f))) return fail(data_path(f) + ": missing (the show's data set)");
    const std::string module = data_path("tarni.XM");
    if (!is_file(module)) return fail(module + ": missing (the show's soundtrack)");

    site s;
    s.dir = o.export_web;
    s.dir_existed = files::exists(s.dir);
    if (s.dir_existed && !files::is_directory(s.dir)) return fail(s.dir + " is not a directory");
    if (files::exists(s.path("data")) && !files::is_directory(s.path("data")))
        return fail(s.path("data") + " is not a directory");
    s.temp_dir = s.dir_existed ? s.dir : parent_of(s.dir);
    const std::string nothing = "; nothing written to " + s.dir;

    std::fprintf(stderr, "tarni: baking the soundtrack of %s\n", module.c_str());
    tarni::baked_timeline line;
    std::string why = bake_into(module, s, line);
    if (why == "interrupted") return interrupted(s);
    if (!why.empty()) return fail(why + nothing);
    if (!write_text(s, std::string("data/") + tarni::baked_timeline_name,
                    tarni::format_baked_timeline(line), why))
        return fail(why + nothing);
    if (!encode_soundtrack(s)) return interrupted(s);
    const std::string soundtrack = s.find("soundtrack.ogg") ? "soundtrack.ogg" : "soundtrack.wav";

    for (const char* f : data_files)
        if (!copy_into(data_path(f), s, std::string("data/") + f, why)) return fail(why + nothing);
    for (const char* f : web_files)
        if (!copy_into(web + "/" + f, s, f, why)) return fail(why + nothing);
    uint64_t total = 0;
    // The stage bar: each stage's start and the soundtrack's length, in ms.
    const std::vector<int64_t> marks = stage_marks ? stage_marks() : std::vector<int64_t>();
    const uint64_t length_ms =
        uint64_t(line.samples) * 1000 / uint64_t(line.rate > 0 ? line.rate : 1);
    if (!write_manifest(s, soundtrack, marks, length_ms, total, why)) return fail(why + nothing);
    if (quit_was_requested()) return interrupted(s);

    std::string undone;
    if (!publish(s, why, undone)) return fail(why + "; " + undone);
    std::printf(
        "Exported the show to %s (%.1f MB to download; %.0f s of soundtrack as %s).\n"
        "Serve the folder with any static web server, e.g.\n"
        "  python3 -m http.server --bind 127.0.0.1 --directory %s 8000\n"
        "and open http://127.0.0.1:8000/\n",
        s.dir.c_str(), double(total) / 1e6, double(line.samples) / line.rate, soundtrack.c_str(),
        s.dir.c_str());
    return run_exit_status();
}

}  // namespace vpc
