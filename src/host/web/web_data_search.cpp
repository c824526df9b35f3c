// The web build's data set: the folder that tarni --export-web writes (its data/
// directory), which holds the soundtrack's baked timeline instead of the module.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/data_search.h"
#include "vpc/options.h"
#include "vpc/vpc.h"

namespace vpc {

// This set has the module itself, tarni.XM; the check in select_data_dir goes by web_set_files,
// with the timeline in its place.
const char* const data_set_files[5] = {"tarni.dat", "tarni.3d", "tarni.ofs", "tarni.gen",
                                       "tarni.XM"};

namespace {

const char* const web_set_files[] = {"tarni.dat", "tarni.3d", "tarni.ofs", "tarni.gen",
                                     "tarni.timeline"};

// A failed stat counts as no file. stat follows links, so a link to a regular file passes and a
// directory of that name does not.
bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// An empty data_dir option means the current directory. set_data_dir is reached only once the
// directory and its five files are found; otherwise the problem goes to stderr and the result is
// false.
bool select_data_dir() {
    const std::string given = current_options().data_dir;
    const std::string dir = given.empty() ? "." : given;
    struct stat st;
    std::string error;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "--data " + dir + ": no such directory";
    } else {
        std::string missing;
        // The loop runs through the whole list, so one message names every missing file, as in "no
        // tarni.3d, tarni.ofs there".
        for (const char* f : web_set_files)
            if (!is_regular_file(dir + "/" + f))
                missing += std::string(missing.empty() ? "" : ", ") + f;
        if (!missing.empty())
            error = "--data " + dir + ": no " + missing +
                    " there.\nThe web build plays a data set exported by the native program: "
                    "tarni --export-web OUT\nwrites it to OUT/data.";
    }
    if (!error.empty()) {
        std::fprintf(stderr, "tarni: %s\n", error.c_str());
        return false;
    }
    if (current_options().check_data) std::printf("data set: %s (--data)\n", dir.c_str());
    set_data_dir(dir);
    return true;
}

}  // namespace vpc
