// Video export of the offline renderer: frames piped to ffmpeg, then the soundtrack
// muxed in.
#pragma once
#include <cstdint>
#include <string>

namespace vpc::detail {

// True for the file names that ask for a video (.mp4, .mkv, .webm).
bool is_video_name(const std::string& name);
// Starts the encoder for out (fatal if it cannot). The soundtrack goes to the file
// named by video_wav_path() meanwhile.
void video_start(const std::string& out);
std::string video_wav_path();
// Output frames up to show time t repeat the last frame given.
void video_emit_until(uint64_t t);
// The visible image changed (or none was given yet): rgb is width*height*3 bytes.
void video_set_frame(const uint8_t* rgb, int width, int height);
bool video_has_frame();
// Ends the encoding at show time t and muxes the soundtrack in (the WAV is closed).
void video_finish(uint64_t t);

}  // namespace vpc::detail
