#include "app/data_search.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "vpc/file_checks.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace vpc {

const char* const data_set_files[5] = {"tarni.dat", "tarni.3d", "tarni.ofs", "tarni.gen",
                                       "tarni.XM"};

namespace {

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

using files::exists;
using files::is_directory;
using files::is_regular_file;

std::string join(const std::string& dir, const char* name) {
    if (dir.empty() || dir == ".") return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// "a/bin/../share/tarni" as "a/share/tarni", so the messages show plain paths. Only
// for paths under the program's own directory, which has no symbolic links (it comes
// from /proc/self/exe); elsewhere "link/.." need not be the link's parent.
std::string tidy(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
}

// dir + "/" + name with no doubled slash ("/usr/share/" + "tarni").
std::string under(std::string dir, const char* name) {
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    return dir + "/" + name;
}

// A path as one shell word, quoted only when it needs it, for commands to copy.
std::string shell_word(const std::string& s) {
    const char* plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+";
    if (s.find_first_not_of(plain) == std::string::npos) return s;
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string shown(const data_place& p, const data_search_env& env) {
    if (p.dir == ".") return env.cwd.empty() ? std::string(".") : env.cwd;
    return p.dir;
}

// Why dir cannot be used as a directory ("" when it can): "no such directory", "too many
// levels of symbolic links", "is not a directory", ...
std::string not_a_directory(const std::string& dir) {
    if (files::absent(dir)) return "no such directory";
    if (const int e = files::stat_error(dir)) {
        std::string text = std::strerror(e);
        if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
        return text;
    }
    return is_directory(dir) ? "" : "is not a directory";
}

std::string list_of_files(const std::vector<std::string>& names) {
    std::string s;
    for (size_t i = 0; i < names.size(); ++i) s += (i ? ", " : "") + names[i];
    return s;
}

}  // namespace

data_search_env process_search_env() {
    data_search_env env;
    env.tarni_data = env_or_empty("TARNI_DATA");
    env.xdg_data_home = env_or_empty("XDG_DATA_HOME");
    env.xdg_data_dirs = env_or_empty("XDG_DATA_DIRS");
    env.home = env_or_empty("HOME");
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (!ec) env.cwd = cwd.string();
    env.exe_dir = files::program_directory();
    return env;
}

std::vector<data_place> data_search_places(const data_search_env& env) {
    std::vector<data_place> places;
    auto add = [&places](std::string dir, std::string why) {
        if (dir.empty()) return;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        for (const auto& p : places)
            if (p.dir == dir) return;
        places.push_back({dir, why});
    };
    add(env.tarni_data, "$TARNI_DATA");
    add(".", "the current directory");
    // The XDG base directory rules: relative paths in these variables are ignored.
    if (!env.xdg_data_home.empty() && env.xdg_data_home[0] == '/')
        add(under(env.xdg_data_home, "tarni"), "$XDG_DATA_HOME/tarni");
    else if (!env.home.empty())
        add(under(env.home, ".local/share/tarni"),
            "$XDG_DATA_HOME/tarni, default ~/.local/share/tarni");
    std::string dirs =
        env.xdg_data_dirs.empty() ? "/usr/local/share:/usr/share" : env.xdg_data_dirs;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string d = dirs.substr(start, end - start);
        if (!d.empty() && d[0] == '/') add(under(d, "tarni"), "$XDG_DATA_DIRS");
        start = end + 1;
    }
    if (!env.exe_dir.empty()) {
        add(tidy(env.exe_dir + "/../share/tarni"), "installed beside the program");
        add(tidy(env.exe_dir + "/data"), "the build's default set");
    }
    return places;
}

std::vector<std::string> missing_files(const std::string& dir,
                                       const std::vector<std::string>& names) {
    std::vector<std::string> missing;
    // Only what is not there at all is missing: a directory, FIFO, device or a loop of
    // symbolic links under a data file's name is refused by the file's reader, which
    // says what it is.
    for (const std::string& name : names)
        if (files::absent(join(dir, name.c_str()))) missing.push_back(name);
    return missing;
}

std::vector<std::string> missing_data_files(const std::string& dir) {
    return missing_files(dir, {std::begin(data_set_files), std::end(data_set_files)});
}

std::string data_not_found_message(const std::vector<data_place>& places,
                                   const data_search_env& env) {
    std::string m = "no data set found: none of these directories holds tarni.dat:\n";
    for (const auto& p : places) m += "  " + shown(p, env) + "  (" + p.why + ")\n";
    m += "The show needs its five data files (tarni.dat, tarni.3d, tarni.ofs, tarni.gen and\n"
         "tarni.XM) in one directory. To get them:\n"
         "  - name the directory: tarni --data DIR (or set TARNI_DATA=DIR);\n"
         "  - or use the default set: a build makes it in its data/ directory (the program\n"
         "    run from a build tree finds it), and cmake --install puts it in share/tarni;\n"
         "  - or make a set with the generators, ";
    // Into the user's own data directory when there is one, where the search finds it.
    std::string dir;
    for (const auto& p : places)
        if (p.why.rfind("$XDG_DATA_HOME", 0) == 0) dir = p.dir;
    if (dir.empty()) {
        m += "then name it with --data DIR:\n"
             "    tarni-datagen --out DIR && tarni-musicgen --out DIR/tarni.XM";
    } else {
        const std::string d = shell_word(dir), xm = shell_word(dir + "/tarni.XM");
        m += "where the search finds it:\n    mkdir -p " + d + " && tarni-datagen --out " + d;
        m += " &&\n    tarni-musicgen --out " + xm;
    }
    return m;
}

data_search_result find_data_set(const std::vector<data_place>& places,
                                 const data_search_env& env) {
    for (const auto& p : places) {
        if (!is_regular_file(join(p.dir, "tarni.dat"))) continue;
        std::vector<std::string> missing = missing_data_files(p.dir);
        if (missing.empty()) return {p.dir, ""};
        return {p.dir, shown(p, env) + " (" + p.why + ") holds tarni.dat but not " +
                           list_of_files(missing) +
                           ".\nA data set is read from one directory only: add the missing "
                           "files there,\nor name a complete set with --data DIR."};
    }
    return {"", data_not_found_message(places, env)};
}

std::string given_dir_error(const std::string& given, const std::vector<std::string>& names,
                            const std::string& advice) {
    std::vector<std::string> missing;
    if (const std::string why = not_a_directory(given); !why.empty())
        return "--data " + given + ": " + why;
    if (!(missing = missing_files(given, names)).empty())
        return "--data " + given + ": no " + list_of_files(missing) + " there.\n" + advice;
    return "";
}

std::string given_data_dir_error(const std::string& given) {
    // tarni-data unpack's folder (manifest.json beside PNG, JSON and OBJ files) is the
    // set to edit, not to play: it is packed first.
    if (is_directory(given) && exists(join(given, "manifest.json")) &&
        !missing_data_files(given).empty())
        return "--data " + given + ": this is an unpacked set: run tarni-data pack " +
               shell_word(given) + " OUT, then tarni --data OUT";
    return given_dir_error(given, {std::begin(data_set_files), std::end(data_set_files)},
                           "A data set is five files in one directory: tarni.dat, tarni.3d, "
                           "tarni.ofs,\ntarni.gen and tarni.XM.");
}

namespace {

// $TARNI_DATA names a set the search did not take: says why, and which set is used
// instead (the user set the variable and would otherwise not know).
void report_tarni_data_passed_over(const data_search_env& env, const std::string& chosen,
                                   const std::string& chosen_shown, const std::string& why) {
    if (env.tarni_data.empty()) return;
    std::string dir = env.tarni_data;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir == chosen) return;
    std::string reason = not_a_directory(dir);
    if (reason.empty()) reason = "no tarni.dat there";
    const std::string instead = chosen.empty()
                                    ? "no other set was found either"
                                    : "using the set in " + chosen_shown + " (" + why + ") instead";
    std::fprintf(stderr, "tarni: $TARNI_DATA %s passed over: %s; %s\n", env.tarni_data.c_str(),
                 reason.c_str(), instead.c_str());
}

}  // namespace

bool select_data_dir(std::string& error) {
    const std::string& given = current_options().data_dir;
    std::string dir, why = "--data", shown_dir = given;
    if (!given.empty()) {
        error = given_data_dir_error(given);
        dir = given;
    } else {
        const data_search_env env = process_search_env();
        const std::vector<data_place> places = data_search_places(env);
        data_search_result r = find_data_set(places, env);
        dir = r.dir;
        error = r.error;
        for (const auto& p : places)
            if (p.dir == dir) why = p.why, shown_dir = shown(p, env);
        report_tarni_data_passed_over(env, dir, shown_dir, why);
    }
    if (!error.empty()) return false;
    // The checker says which set it read, since the search may have picked any of several.
    if (current_options().check_data)
        std::printf("data set: %s (%s)\n", shown_dir.c_str(), why.c_str());
    // Kept as if given with --data, so the platform's start-up reads the same directory.
    mutable_options().data_dir = dir;
    set_data_dir(dir);
    return true;
}

}  // namespace vpc
