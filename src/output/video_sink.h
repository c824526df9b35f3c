// What the captures ask of a video export. The native program hands capture the ffmpeg
// export (video_export.h); a build without one (the web) hands none, and refuses a
// video name on its command line before capture would need it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace vpc::detail {

struct video_sink {
    void (*start)(const std::string& out);
    FILE* (*wav_file)();
    bool (*emit_until)(uint64_t t);
    void (*set_frame)(const uint8_t* indices, const uint8_t* rgb_palette, int width, int height,
                      uint64_t t);
    bool (*has_frame)();
    void (*finish)(uint64_t t);
    bool (*lost)();
    void (*abandon)();
};

// The sink capture uses for --render FILE (nullptr: none in this build).
void set_video_sink(const video_sink* sink);

}  // namespace vpc::detail
