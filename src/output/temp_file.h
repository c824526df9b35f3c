// Temporary files of the outputs (the video export's encodings, the web export's
// files): unnamed (O_TMPFILE) where the file system allows, so not even a SIGKILL
// leaves one behind, and given their final name only when complete. Children get them
// as /dev/fd/N.
#pragma once
#include <string>

namespace vpc::detail {

// The directory part of a path ("." for a bare name).
std::string directory_of(const std::string& path);

// A temporary file: unnamed where the file system allows, else named and removed.
struct temp_file {
    int fd = -1;
    std::string named;  // the name of a named fallback

    // Creates the file in dir (a named fallback is called .tarni-PID-WHAT.tmp: short,
    // as the video's own name may fill NAME_MAX).
    bool create(const std::string& dir, const std::string& what);
    // The name a child opens it by, when it has the file as descriptor child_fd.
    std::string child_path(int child_fd) const {
        return named.empty() ? "/dev/fd/" + std::to_string(child_fd) : named;
    }
    void discard();
    // Gives the file the name out (replacing a file of that name).
    bool publish(const std::string& out);
};

}  // namespace vpc::detail
