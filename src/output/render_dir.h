// A render directory: made when missing; the files of an earlier render in it (NNNNNN.png,
// frames.log, audio.wav and nothing else) removed before the new one writes, so the two
// never mix.
#pragma once
#include <string>

namespace vpc::detail {

void remove_stale_outputs(const std::string& dir);

}  // namespace vpc::detail
