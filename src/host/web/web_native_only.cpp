// What only the native program has: video export (ffmpeg as a child process).
// The web build's entry point refuses the options that would need them, so these
// stand-ins are never reached with work to do.
#include <cstdio>
#include <string>

#include "output/video_export.h"
#include "vpc/vpc.h"

namespace vpc {

namespace detail {

void video_start(const std::string& out) {
    fatal("%s: video export needs the native program", out.c_str());
}
FILE* video_wav_file() {
    return nullptr;
}
bool video_emit_until(uint64_t) {
    return false;
}
void video_set_frame(const uint8_t*, const uint8_t*, int, int, uint64_t) {}
bool video_has_frame() {
    return false;
}
void video_finish(uint64_t) {}
bool video_lost() {
    return false;
}
void video_abandon() {}

}  // namespace detail
}  // namespace vpc
