/*
 * Plays through a data directory's cue timeline without showing anything, for two callers: one
 * prints the full report and gives an exit status, the other returns lines of text. Both set the
 * data directory first, then work out the credit scroll length, load the module and hand both to
 * follow_cues().
 */
#include "cues.h"

#include <cstdio>
#include <string>

#include "data/pictures.h"
#include "data/reader.h"
#include "data/tables.h"
#include "musickit/kit.h"
#include "show/cue_timeline.h"
#include "vpc/vpc.h"

namespace datatool {
namespace {

// How far the set's credits scroll (its tarni.dat's pictures), or -1 with the reason.
int64_t credit_rows(std::string& why) {
    // Stays -1 if one of the calls below throws, because the assignment comes last.
    int64_t rows = -1;
    tarni::data_throw_scope throwing;
    try {
        tarni::load_graphics();
        tarni::layout_credit_pictures();
        rows = tarni::credit_scroll_rows();
    } catch (const tarni::data_error& e) {
        tarni::reader_abandon(tarni::data_file);
        why = std::string(e.what()) + ": the credit scroll is not checked";
    }
    // Reached after success and after a data_error alike, so pictures from a partial load are
    // released too.
    tarni::free_pictures();
    return rows;
}

}  // namespace

std::vector<std::string> cue_warnings(const std::string& dir) {
    vpc::set_data_dir(dir);
    std::string why;
    const int64_t rows = credit_rows(why);
    tarni::kit_init();
    tarni::kit_module* m = tarni::kit_load_module(0x02020202, 0, "tarni.XM");
    if (!m) return {"tarni.XM: " + tarni::kit_take_error_message(tarni::kit_error)};
    const tarni::cue_timeline t = tarni::follow_cues(m, rows);
    // The timeline is read after the module has gone, so it must not point into it.
    tarni::kit_free_module(m);
    std::vector<std::string> lines;
    for (const std::string& w : t.warnings) lines.push_back("tarni.XM: " + w);
    if (!t.failure.empty())
        lines.push_back("tarni.XM: " + t.failure + " (tarni-data cues " + dir +
                        " prints the timeline)");
    return lines;
}

// A missing credit length is printed as a note and does not by itself decide the exit status; a
// failed load or a timeline failure gives 1.
int cues(const std::string& dir) {
    vpc::set_data_dir(dir);
    std::string why;
    const int64_t rows = credit_rows(why);
    if (!why.empty()) std::printf("note: %s\n", why.c_str());
    tarni::kit_init();
    tarni::kit_module* m = tarni::kit_load_module(0x02020202, 0, "tarni.XM");
    if (!m) {
        std::fprintf(stderr, "tarni-data: %s\n",
                     tarni::kit_take_error_message(tarni::kit_error).c_str());
        return 1;
    }
    const tarni::cue_timeline t = tarni::follow_cues(m, rows);
    tarni::kit_free_module(m);
    std::printf("%s: cue timeline\n%s", vpc::data_path("tarni.XM").c_str(),
                tarni::cue_report(t).c_str());
    return t.failure.empty() ? 0 : 1;
}

}  // namespace datatool
