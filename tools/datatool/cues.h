// tarni-data cues DIR: the cue timeline of DIR's tarni.XM as the show plays it.
#pragma once
#include <string>
#include <vector>

namespace datatool {

// Prints the timeline (one line per stage, then warnings and the problem) on stdout;
// 0 when the show reaches its end, 1 when it cannot or the module cannot be read.
int cues(const std::string& dir);

// The same timeline's verdict for pack: its warnings and, when the show cannot reach
// its end, that problem (stage and reason), each a line for the user; none when it
// reaches its end cleanly. `dir` holds a packed set.
std::vector<std::string> cue_warnings(const std::string& dir);

}  // namespace datatool
