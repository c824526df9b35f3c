// The cue timeline check: a module's rows through the show's own sync clock and cue
// rules, judged against what real renders of the same modules show.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "musickit/kit.h"
#include "musickit/kit_offline.h"
#include "show/cue_manual.h"
#include "show/cue_timeline.h"
#include "support/data_fixture.h"
#include "support/xm_fixture.h"

using namespace tarni;
using tarni_test::all_stage_cues;
using tarni_test::sync_module;

namespace {

const std::string binary_dir = TARNI_BINARY_DIR;

std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

cue_timeline follow_bytes(const std::vector<uint8_t>& bytes, int64_t credit_rows = -1) {
    kit_init();
    kit_module* m = kit_load_module_from_memory(bytes.data(), bytes.size(), "tarni.XM");
    EXPECT_NE(m, nullptr);
    if (!m) return {};
    cue_timeline t = follow_cues(m, credit_rows);
    kit_free_module(m);
    return t;
}

bool has_warning(const cue_timeline& t, const std::string& text) {
    for (const std::string& w : t.warnings)
        if (w.find(text) != std::string::npos) return true;
    return false;
}

std::string all_warnings(const cue_timeline& t) {
    std::string s;
    for (const std::string& w : t.warnings) s += w + "\n";
    return s;
}

// Stage starts in a frame log: the time (ms) of the first refresh showing each stage.
std::vector<double> stage_times_in_log(const std::string& log) {
    std::vector<double> out(size_t(show_end_stage + 1), -1.0);
    std::istringstream lines(log);
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        long long k;
        double ms;
        std::string mode;
        int stage;
        if (!(f >> k >> ms >> mode >> stage)) continue;
        if (stage >= 0 && stage <= show_end_stage && out[size_t(stage)] < 0)
            out[size_t(stage)] = ms;
    }
    return out;
}

double tick_ms(int32_t tick) {
    return double(tick) * 17045.0 * 1000.0 / 1193182.0;
}

// Every stage a render shows begins within one refresh of the clock tick at which the
// timeline says it begins (a refresh's state is taken inside it, its log time is its start).
void expect_stages_match(const cue_timeline& t, const std::string& log) {
    const std::vector<double> seen = stage_times_in_log(log);
    for (int s = 1; s <= show_end_stage; ++s) {
        const int32_t at = t.stage_start[size_t(s)];
        // The part sequence returns when stage 34 begins: a render may end first.
        if (seen[size_t(s)] < 0 && (at < 0 || s == show_end_stage)) continue;
        ASSERT_GE(at, 0) << "stage " << s << " is in the render only";
        ASSERT_GE(seen[size_t(s)], 0.0) << "stage " << s << " is in the timeline only";
        const double d = seen[size_t(s)] - tick_ms(at);
        EXPECT_GT(d, -14.3) << "stage " << s;
        EXPECT_LT(d, 14.3) << "stage " << s;
    }
}

}  // namespace

// The modules of the complaint: W00 only, and four W01 where logo two needs five, are
// shows that cannot end; a module that stops cueing at stage 4 likewise; every cue in
// order ends the show.
TEST(CueTimeline, StuckStagesAreFoundWithTheirPartAndCue) {
    std::vector<uint8_t> four_w01 = {0, 0, 1, 1, 1, 1};
    for (int i = 0; i < 30; ++i) four_w01.push_back(0);
    struct module_case {
        const char* name;
        std::vector<uint8_t> cues;
        const char* failure;  // "" when the show must reach its end
        const char* warning;
    };
    const module_case cases[] = {
        {"W00 only", std::vector<uint8_t>(40, 0),
         "the show cannot reach its end: from stage 0 (0:00.00) part 1 (logo one) waits for "
         "ever for W01 #1 (the logo unfolds (150 ticks)), but the module loops back at 0:05.11 "
         "after 0 W01, at stage 46",
         "stage 2 begins at 0:00.17 while part 1 (logo one) still runs"},
        {"four W01", four_w01, "from stage 2 (0:00.32) part 2 (logo two) waits for ever for W01 #5",
         "stage 12 begins at 0:01.28 while part 2 (logo two) still runs (it ends on W01 #5)"},
        {"cues to stage 4",
         {0, 0, 1, 1, 1, 1, 1, 0, 0},
         "from stage 2 (0:00.57) part 3 (picture sprites) waits for ever for W00 #12 (the "
         "sprites pop in, shake and melt, stage by stage), but the module loops back at 0:05.11 "
         "after 4 W00, at stage 4",
         ""},
        {"every cue", all_stage_cues(), "", "logo one unfolds in 150 ticks"},
    };
    for (const module_case& c : cases) {
        SCOPED_TRACE(c.name);
        const cue_timeline t = follow_bytes(sync_module(c.cues, 4));
        const std::string report = cue_report(t);
        if (c.failure[0]) {
            EXPECT_NE(t.failure.find(c.failure), std::string::npos) << t.failure;
            EXPECT_LT(t.show_end, 0);
            EXPECT_NE(report.find("problem: " + t.failure), std::string::npos) << report;
        } else {
            EXPECT_EQ(t.failure, "");
            EXPECT_GT(t.show_end, 0);
            for (int s = 0; s <= show_end_stage; ++s) EXPECT_GE(t.stage_start[size_t(s)], 0) << s;
        }
        if (c.warning[0]) {
            EXPECT_TRUE(has_warning(t, c.warning)) << all_warnings(t);
        }
        EXPECT_TRUE(t.module_loops);
    }
}

// The credit scroll's need comes from the data set: too tall credits are a warning.
TEST(CueTimeline, CreditsTooTallForStage31AreAWarning) {
    const std::vector<uint8_t> bytes = sync_module(all_stage_cues(), 4);
    EXPECT_FALSE(has_warning(follow_bytes(bytes, 5), "credit pictures"));
    const cue_timeline t = follow_bytes(bytes, 5000);
    EXPECT_TRUE(has_warning(t,
                            "stage 31 is too short: the credits scroll to the closing picture "
                            "in stage 31, but W00 #31 at"))
        << all_warnings(t);
    EXPECT_TRUE(has_warning(t, "(it needs 5000): the credit pictures")) << all_warnings(t);
}

// The default soundtrack: the timeline against the golden render of the whole show
// (a real render of the same module), and no warning.
TEST(CueTimeline, DefaultModuleMatchesTheGoldenRender) {
    const std::string module = read_text(binary_dir + "/data/tarni.XM");
    ASSERT_GT(module.size(), 100000u);
    const cue_timeline t = follow_bytes(std::vector<uint8_t>(module.begin(), module.end()));
    EXPECT_EQ(t.failure, "");
    EXPECT_EQ(all_warnings(t), "");
    expect_stages_match(t, read_text(std::string(TARNI_SOURCE_DIR) + "/tests/golden/frames.log"));
    // Parts that another cue ends: logo two on W01 #5 inside stage 2, the plasma on
    // W02 #7 inside stage 15.
    EXPECT_GT(t.parts[2].start, t.stage_start[2]);
    EXPECT_LT(t.parts[2].start, t.stage_start[3]);
    EXPECT_GT(t.parts[5].start, t.stage_start[15]);
    EXPECT_LT(t.parts[5].start, t.stage_start[16]);
    EXPECT_EQ(cue_time(t.show_end), "4:04.12");
}

// A render of a quick module reaches each stage when the timeline says, and the stuck
// modules' renders end as the timeline says they cannot go on.
TEST(CueTimeline, RendersOfFixtureModulesAgree) {
    const std::string data = tarni_test::make_temp_dir("cues-data");
    const std::string out = tarni_test::make_temp_dir("cues-out");
    tarni_test::write_data_set(tarni_test::make_data_set(), data);
    struct render_case {
        std::vector<uint8_t> cues;
        int status;
    };
    const render_case cases[] = {
        {all_stage_cues(), 0},
        {std::vector<uint8_t>(40, 0), 1},
    };
    for (const render_case& c : cases) {
        const std::vector<uint8_t> bytes = sync_module(c.cues, 3);
        write_bytes(data + "/tarni.XM", bytes);
        const std::string cmd = binary_dir + "/tarni --data " + data + " --render " + out +
                                "/r --frames none >/dev/null 2>" + out + "/err";
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status) << read_text(out + "/err");
        const cue_timeline t = follow_bytes(bytes);
        expect_stages_match(t, read_text(out + "/r/frames.log"));
        EXPECT_EQ(t.failure.empty(), c.status == 0) << t.failure;
    }
}

// The manual's tables are the ones the cue rules make.
TEST(CueTimeline, ManualTablesAreTheGeneratedOnes) {
    const std::string manual = read_text(std::string(TARNI_SOURCE_DIR) + "/docs/CREATING.md");
    for (const std::string& table : {part_table_markdown(), stage_table_markdown()})
        EXPECT_NE(manual.find(table), std::string::npos)
            << "docs/CREATING.md lacks this table, generated from src/show/cue_rules.cpp:\n"
            << table;
}
