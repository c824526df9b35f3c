// Baking the soundtrack for the web page: the module played once offline, exactly as
// the offline renderer plays it (44.1 kHz stereo, interpolated), its audio written to
// a WAV file and its rows kept as a baked timeline.
#pragma once
#include <cstdio>
#include <string>

#include "musickit/baked_timeline.h"

namespace tarni {

// Plays `module_path` from its start to its end or its first loop (at most two hours),
// writes the audio to `wav_path` and fills `out`. Returns "" or the problem (the file
// named). Stops early, returning "interrupted", when a quit is requested (Ctrl+C).
std::string bake_soundtrack(const std::string& module_path, const std::string& wav_path,
                            baked_timeline& out);
// The same into an open file (seekable, left open), which messages call `wav_name`.
std::string bake_soundtrack(const std::string& module_path, std::FILE* wav,
                            const std::string& wav_name, baked_timeline& out);

}  // namespace tarni
