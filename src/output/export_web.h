// tarni --export-web DIR: a folder that any static web server can host and that plays
// the show in a browser: the web build's page, the data set, the soundtrack baked by
// this program and its row timeline.
#pragma once
#include <cstdint>
#include <vector>

namespace vpc {

// Writes the folder named by --export-web from the data set of --data. Returns the
// exit status (1 with a message when the web build is missing or a file fails).
// stage_marks gives, for the page's stage bar, where each stage starts in ms from the
// module's first sample (-1: never); it is asked once the data set is known good.
int export_web(std::vector<int64_t> (*stage_marks)());

}  // namespace vpc
