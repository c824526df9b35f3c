// The platform layer's command-line options (the show itself takes none).
#pragma once
#include <cstdint>
#include <string>

namespace vpc {

struct options {
    std::string device;        // "" = setup screen; "auto", "sdl", "none"
    bool headless = false;
    bool fullscreen = false;
    int scale = 0;             // 0 = pick from the desktop size
    std::string data_dir = ".";
    std::string render_out;    // directory, or a .mp4/.mkv/.webm file
    int64_t frames_first = 0;  // --frames A:B (inclusive); -1 last = open end
    int64_t frames_last = -1;
    bool frames_none = false;
    int64_t every = 1;
    int64_t until = -1;        // end after refresh N as if Escape was pressed
    std::string frame_log;     // frames.log in window or headless mode
    int start_stage = 0;       // --start-stage N
    int fps = 70;              // video export: 70 (native) or 60
    bool check_data = false;   // --check-data: validate the data set and exit
    bool test_pattern = false; // --test-pattern: draw a test pattern instead of the show
};

// The options in effect (parsed by parse_options).
const options& current_options();
options& mutable_options();

// Parses argv. Returns -1 to go on, or an exit status (0 after --help/--version,
// 2 after a bad option, with a message on stderr).
int parse_options(int argc, char** argv);

}  // namespace vpc
