// The commands of tarni-data. Each returns the exit status (0 done, 1 a problem)
// and reports through the given lists instead of printing, so tests can read them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace datatool {

struct report {
    std::vector<std::string> problems;  // "file: record: problem"
    std::vector<std::string> notes;     // progress and summary lines
    // Accepted values that the show will not show as edited ("file: record: ...").
    std::vector<std::string> warnings;
};

struct pack_options {
    // PNG palette components that are not a 6-bit DAC value's form (v*4 + v/16), as
    // an 8-bit paint program saves them, are taken to the nearest DAC level (and
    // reported) instead of refused.
    bool snap_palette = false;
};

// Writes every record of the data files in data_dir as ordinary files plus
// manifest.json into out_dir. out_dir must be new or empty unless overwrite.
int unpack(const std::string& data_dir, const std::string& out_dir, bool overwrite, report& r);
// Reads in_dir/manifest.json and the files it names, checks every value and writes
// the data files into data_dir (made if missing); nothing is written on a problem.
int pack(const std::string& in_dir, const std::string& data_dir, report& r,
         const pack_options& options = {});

// The show's own loaders and checks over the four data files of dir: "" or the
// first problem, as the show words it ("tarni.dat: sprite picture 3: ...").
std::string show_problem(const std::string& dir);

// tarni.XM as the show's music kit reads it: "" when the player takes it and the show
// can play it (its pattern data read in full, sync commands in it), else the problem.
std::string module_problem(const std::vector<uint8_t>& bytes);

// Files named in a manifest stay inside its directory: "" or the problem.
std::string file_name_problem(const std::string& name);

// The 6-bit DAC value v as an 8-bit PNG palette component, and back.
inline int palette_to_png(int v) {
    return v * 4 + v / 16;
}
inline int palette_from_png(int p) {
    return p >> 2;
}

}  // namespace datatool
