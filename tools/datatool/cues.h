// tarni-data cues DIR: the cue timeline of DIR's tarni.XM as the show plays it.
#pragma once
#include <string>

namespace datatool {

// Prints the timeline (one line per stage, then warnings and the problem) on stdout;
// 0 when the show reaches its end, 1 when it cannot or the module cannot be read.
int cues(const std::string& dir);

}  // namespace datatool
