// The soundtrack of a video export encoded while the show renders: every byte the
// capture appends to the export's WAV goes to an audio encoder of its own as well, so
// the mux after the last frame only copies the encoded sound in. Encoding the whole
// soundtrack there took 5-10 s after the last frame, a third of the show's export on
// a 15-core machine.
//
// The WAV stays the soundtrack's own copy: whenever the early encoding cannot be used
// (its encoder failed, fell behind or could not start, or the export was cut short and
// the sound must be cut with it), the mux encodes the WAV as before. Nothing of the
// early encoding is ever reported: it only saves time.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output/temp_file.h"

namespace vpc::detail {

// A stream over fd, the export's WAV (closing it closes fd), that hands what is
// appended at its end to an encoder started with these ffmpeg output options (codec,
// bit rate, container) into a temporary file in dir. If the encoder cannot start, the
// stream is a plain one over fd.
FILE* early_audio_open(int fd, const std::string& dir, const std::vector<std::string>& output);

// Ends the encoder's input where the picture ends, `seconds` into the sound (cut to
// the sample, as the mux cuts the WAV), and waits for it. True when its file holds
// the WAV's sound up to there, encoded without a fault, and that lasts `seconds`
// within `slack`. Call after the stream's last write is flushed.
bool early_audio_finish(double seconds, double slack);

// The encoded soundtrack, after early_audio_finish said true.
const temp_file& early_audio_file();

// Stops the encoder if it still runs and removes its file (every end of the export).
void early_audio_discard();

}  // namespace vpc::detail
