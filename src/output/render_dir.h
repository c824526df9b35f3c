// A render directory: made when missing; the files of an earlier render in it (NNNNNN.png,
// frames.log, audio.wav and nothing else) removed before the new one writes its first
// refresh, so the two never mix and a run that writes nothing leaves them as they were.
#pragma once
#include <cstdint>
#include <string>

namespace vpc::detail {

void remove_stale_outputs(const std::string& dir);
// After a failed write: removes the PNG frames after refresh `last` (all with -1).
// False if one could not be removed.
bool remove_frames_after(const std::string& dir, int64_t last);
// The refresh number of a frame's file name ("000123.png": 123), -1 for other names.
int64_t frame_number(const std::string& name);

}  // namespace vpc::detail
