// Which output names ask for a video: the one test the command line, the outputs and
// the web build's entry point share.
#pragma once
#include <string>

namespace vpc::detail {

inline bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// True for the file names that ask for a video (.mp4, .mkv, .webm).
inline bool is_video_name(const std::string& name) {
    return ends_with(name, ".mp4") || ends_with(name, ".mkv") || ends_with(name, ".webm");
}

}  // namespace vpc::detail
