// Temporary files of the outputs (the video export's encodings, the web export's
// files): unnamed (O_TMPFILE) where the file system allows, so not even a SIGKILL
// leaves one behind, and given their final name only when complete. Children get them
// as /dev/fd/N.
#pragma once
#include <string>

namespace vpc::detail {

// A temporary file: unnamed where the file system allows, else named and removed.
struct temp_file {
    int fd = -1;
    std::string named;  // the name of a named fallback

    // Creates the file in dir (named fallback: fallback). False with errno set.
    bool create(const std::string& dir, const std::string& fallback);
    // The name a child opens it by, when it has the file as descriptor child_fd.
    std::string child_path(int child_fd) const;
    // Closes it; an unnamed file is gone with it, a named fallback is removed.
    void discard();
    // Gives the file the name out (replacing a file of that name). False with errno set.
    bool publish(const std::string& out);
};

}  // namespace vpc::detail
