// The soundtrack: an original piece in A minor at 131 beats a minute, arranged around
// the cue sheet of stage_plan.h, written into XM patterns of one bar each.
#pragma once
#include "xm_writer.h"

namespace musicgen {

constexpr int song_channels = 14;
constexpr int sync_channel = 13;  // carries the W commands and nothing else

// The whole module: instruments, patterns, order list, with every sync command of the
// cue sheet. Deterministic: the same bytes on every run.
xm_module compose_song();

}  // namespace musicgen
