// Video export needs ffmpeg as a child process, which the web build cannot start;
// web_main.cpp refuses a video name first, so these are never reached.
#include "platform/video_export.h"
#include "platform/vpc.h"

namespace vpc::detail {

bool is_video_name(const std::string&) {
    return false;
}
void video_start(const std::string& out) {
    fatal("%s: video export needs the native program", out.c_str());
}
std::string video_wav_path() {
    return "";
}
void video_emit_until(uint64_t) {}
void video_set_frame(const uint8_t*, int, int) {}
bool video_has_frame() {
    return false;
}
void video_finish(uint64_t) {}

}  // namespace vpc::detail
