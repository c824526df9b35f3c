/*
 * Recognises a render's files by name alone and deletes them from a directory, either all of them
 * or just the frames past a given refresh. Both sweeps share one name test, so other files stay.
 * On a failed deletion the full sweep calls fatal, while the frame sweep carries on with the rest
 * and returns false.
 */
#include "output/render_dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vpc/vpc.h"

namespace vpc::detail {
namespace {

// Our own outputs of an earlier render: NNNNNN.png, frames.log and audio.wav.
bool is_render_output(const char* name) {
    if (!std::strcmp(name, "frames.log") || !std::strcmp(name, "audio.wav")) return true;
    size_t digits = 0;
    while (name[digits] >= '0' && name[digits] <= '9') ++digits;
    // Six digits or more: 000123.png and 1234567.png match, 123.png and 000123.png.bak do not.
    return digits >= 6 && !std::strcmp(name + digits, ".png");
}

}  // namespace

int64_t frame_number(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The digit test keeps out frames.log and audio.wav, which is_render_output accepts too.
    if (name.empty() || name[0] < '0' || name[0] > '9' || !is_render_output(name.c_str()))
        return -1;
    return std::strtoll(name.c_str(), nullptr, 10);
}

bool remove_frames_after(const std::string& dir, int64_t last) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool ok = true;
    while (dirent* e = readdir(d)) {
        const int64_t k = frame_number(e->d_name);
        if (k < 0 || k <= last) continue;
        const std::string path = dir + "/" + e->d_name;
        // A file already gone counts as removed.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) ok = false;
    }
    closedir(d);
    return ok;
}

void remove_stale_outputs(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    int removed = 0;
    while (dirent* e = readdir(d)) {
        if (!is_render_output(e->d_name)) continue;
        const std::string path = dir + "/" + e->d_name;
        struct stat st;
        // lstat does not follow links, so a symbolic link or directory with a matching name is
        // left alone.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (unlink(path.c_str()) != 0)
            fatal("cannot remove %s of an earlier render: %s", path.c_str(), std::strerror(errno));
        ++removed;
    }
    closedir(d);
    if (removed > 0)
        std::fprintf(stderr, "tarni: removed %d file%s of an earlier render from %s\n", removed,
                     removed == 1 ? "" : "s", dir.c_str());
}

}  // namespace vpc::detail
