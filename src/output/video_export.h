// Video export of the offline renderer: each new screen image scaled to 1280x960 and
// converted on our side, piped to ffmpeg's encoders; the soundtrack is muxed in at the end.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "output/video_name.h"
#include "output/video_sink.h"

namespace vpc::detail {

// Starts the encoder for out (fatal if it cannot) and opens the soundtrack's
// temporary file, which video_wav_file() returns (the caller writes the WAV into it
// but never closes it).
void video_start(const std::string& out);
FILE* video_wav_file();
// Output frames starting before show time t repeat the last frame given. False once
// the encoder has failed or stopped taking frames (a message is printed, the
// failure recorded and the show asked to end).
bool video_emit_until(uint64_t t);
// The visible image from show time t on: width*height palette indices and the
// palette as 8-bit RGB. The first call sets where the video starts.
void video_set_frame(const uint8_t* indices, const uint8_t* rgb_palette, int width, int height,
                     uint64_t t);
bool video_has_frame();
// Ends the encoding at show time t and muxes the soundtrack in. After a signal the
// frames encoded so far are kept as a shorter, playable video.
void video_finish(uint64_t t);
// True when the export failed (its message is printed).
bool video_lost();
// A fatal error: the encoder is killed and every temporary file removed.
void video_abandon();

// The export as capture's video sink (video_sink.h).
const video_sink& ffmpeg_video_sink();

// Ends a progress line left open on the terminal (capture.cpp), before a message.
void end_progress_line();

}  // namespace vpc::detail
