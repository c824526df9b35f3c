// The program's order of work: the command line, the data set, --check-data, the
// platform's start, --export-web or the test pattern, then the show; the build (native
// or web) hands in what differs between them.
#pragma once
#include <string>

namespace vpc {
namespace detail {
struct video_sink;
}

struct shell {
    // Finds or checks the data set and sets the data directory; false with the message.
    bool (*select_data)(std::string& error);
    // A start-up failure the user must see (no data set, a bad data file or module).
    void (*report_failure)(const std::string& text);
    // --export-web; nullptr where the build cannot export (the option is refused first).
    int (*export_web)();
    // The host's library line of --version.
    std::string (*host_version)();
    // --render FILE's video export; nullptr where the build has none (the option is
    // refused first).
    const detail::video_sink* video;
};

// What the native program runs on: the data search, the failure box, the web export.
const shell& native_shell();

// The whole run; returns the exit status.
int program_main(int argc, char** argv, const shell& s);

}  // namespace vpc
