// The platform layer's command-line options (the show itself takes none).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vpc/jump.h"

namespace vpc {

struct options {
    std::string device;  // "" = setup screen; "auto", "sdl", "none"
    bool headless = false;
    bool fullscreen = false;
    int scale = 0;           // 0 = pick from the desktop size
    std::string data_dir;    // --data DIR; "" = search (app/data_search.h)
    std::string render_out;  // directory, or a .mp4/.mkv/.webm file
    struct frame_range {
        int64_t first = 0, last = -1;  // inclusive; last -1 = open end
    };
    std::vector<frame_range> frames{frame_range{}};  // --frames A:B[,C:D|,N...]
    bool frames_none = false;
    int64_t every = 1;
    int64_t until = -1;     // end after refresh N as if Escape was pressed
    std::string frame_log;  // frames.log in window or headless mode
    int start_stage = 0;    // --start-stage N
    int fps = 70;           // video export: 70 (native) or 60
    enum class video_quality { good, lossless };
    video_quality quality = video_quality::good;  // --video-quality
    bool check_data = false;                      // --check-data: validate the data set and exit
    bool overlay = false;                         // --overlay: start with the viewer overlay shown
    bool test_pattern = false;       // --test-pattern: draw a test pattern instead of the show
    std::string export_web;          // --export-web DIR: write the show as a web page and exit
    int audio_delay_ms = -1;         // --audio-delay MS; -1 = the window's measured lag
    std::vector<scripted_key> keys;  // --keys: keys pressed at given refreshes
    bool watch = false;              // --watch: a changed data file replays the stage (F5)
};

// True when the run plays in a window (not headless, no render, check or web export).
bool window_wanted(const options& o);
// The options in effect (parsed by parse_options).
const options& current_options();
// True when refresh k is selected for a PNG by --frames and --every.
bool frame_selected(const options& o, int64_t k);
options& mutable_options();

}  // namespace vpc
