// tarni-data preview: one frame of every stage of a set in one picture.
#pragma once
#include <string>

#include "datatool.h"

namespace datatool {

// Renders the show of set_dir (a packed set, or an unpacked one, packed first into a
// temporary directory) offline once and writes out_png: a sheet of the middle refresh
// of each of the 34 stages, each labelled with its stage, part and refresh.
int preview(const std::string& set_dir, const std::string& out_png, report& r);

}  // namespace datatool
