// The whole program in a child process on the offline renderer: the console lines,
// the start-up and shut-down order, error exits, and a quick module stepping
// through every stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "musickit/kit_offline.h"
#include "show/clock.h"
#include "show/startup.h"
#include "support/data_fixture.h"
#include "support/xm_fixture.h"
#include "vpc/vpc.h"

namespace {

using tarni_test::xm_cell;

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

using tarni_test::sync_module;

std::vector<uint8_t> all_stages() {
    return tarni_test::all_stage_cues();
}

struct run_result {
    std::string out, log, dir;
};

class Startup : public ::testing::Test {
  protected:
    void SetUp() override {
        data_dir = tarni_test::make_temp_dir("startup-data");
        out_dir = tarni_test::make_temp_dir("startup-out");
        tarni_test::write_data_set(tarni_test::make_data_set(), data_dir);
    }
    // Runs the program in a child; its stdout goes to a file read back afterwards.
    void run(std::vector<std::string> args, int expected_status, const char* stderr_regex = "") {
        // The test's data set unless the case names its own (an option is given once).
        std::vector<std::string> all = {"tarni"};
        if (std::find(args.begin(), args.end(), "--data") == args.end())
            all.insert(all.end(), {"--data", data_dir});
        all.insert(all.end(), args.begin(), args.end());
        std::string stdout_path = out_dir + "/stdout.txt";
        EXPECT_EXIT(
            {
                std::freopen(stdout_path.c_str(), "wb", stdout);
                std::vector<char*> argv;
                for (auto& a : all) argv.push_back(a.data());
                argv.push_back(nullptr);
                int rc = vpc::program_main(int(all.size()), argv.data(), vpc::native_shell());
                std::fflush(stdout);
                // A show that ran must leave text mode set and the module stopped.
                if (rc == 0 && vpc::current_mode() != vpc::video_mode::text) rc = 99;
                if (rc == 0 && tarni::kit_timeline_sample() != 0) rc = 98;
                std::_Exit(rc);
            },
            ::testing::ExitedWithCode(expected_status), stderr_regex);
        out = read_file(stdout_path);
    }
    std::string data_dir, out_dir, out;
};

const char* console_lines =
    "KAV Play v1.1\r\n"
    "Output device: Offline render\r\n"
    "Loadin gfx.\r\n"
    "Loadin paths.\r\n"
    "Loadin offsetmap.\r\n"
    "Calculatin arctg.\r\n"
    "Loadin lookuptable.\r\n"
    "Loadin tarni.XM\r\n";

}  // namespace

TEST_F(Startup, EscapeInTheFirstPartStillShutsDownInOrder) {
    write_file(data_dir + "/tarni.XM", sync_module({}, 4));
    run({"--render", out_dir + "/r", "--frames", "none", "--until", "40"}, 0);
    EXPECT_EQ(out, console_lines);
    std::string log = read_file(out_dir + "/r/frames.log");
    std::istringstream lines(log);
    std::string line, last;
    int n = 0;
    while (std::getline(lines, line)) ++n, last = line;
    EXPECT_EQ(n, 1 + 41) << "refreshes 0 to 40";
    EXPECT_EQ(last.substr(0, 3), "40 ");
    EXPECT_NE(last.find(" 13h 0 0 0 0 0 0 "), std::string::npos) << last;
    // The soundtrack was rendered alongside: a WAV with data.
    std::string wav = read_file(out_dir + "/r/audio.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
}

TEST_F(Startup, QuickModuleStepsThroughEveryStage) {
    write_file(data_dir + "/tarni.XM", sync_module(all_stages(), 3));
    run({"--render", out_dir + "/r", "--frames", "none"}, 0);
    EXPECT_EQ(out, console_lines);
    std::string log = read_file(out_dir + "/r/frames.log");
    // Every stage the sequence waits for shows up in the log, and the stills' mode too.
    for (int stage : {2, 12, 15, 17, 18, 19, 22, 24, 26, 27, 29, 30, 33}) {
        char needle[16];
        std::snprintf(needle, sizeof needle, " %d ", stage);
        EXPECT_NE(log.find(needle), std::string::npos) << stage;
    }
    EXPECT_NE(log.find(" 101h "), std::string::npos);
    std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
    EXPECT_NE(last.find(" 101h 33 5 7 "), std::string::npos) << last;
}

TEST_F(Startup, RefusedModuleIsAnErrorNamingTheFile) {
    write_file(data_dir + "/tarni.XM", std::vector<uint8_t>(600, 0x41));
    run({"--render", out_dir + "/r", "--frames", "none"}, 1, "tarni\\.XM");
    EXPECT_EQ(out, console_lines) << "the kit's message comes after the module's loading line";
}

TEST_F(Startup, MissingDataFileIsReportedBeforeTheSetupScreen) {
    // No --device and no --render: the setup screen would ask, but the data comes first.
    run({}, 1, "no tarni\\.XM there");
    EXPECT_EQ(out, "") << "nothing asked, no banner";
}

TEST_F(Startup, BadDataStopsBeforeAnythingIsDrawn) {
    write_file(data_dir + "/tarni.XM", sync_module({}, 4));
    tarni_test::truncate_file(data_dir + "/tarni.dat", 1000);
    run({"--render", out_dir + "/r", "--frames", "none"}, 1, "tarni\\.dat");
    EXPECT_EQ(out.find("Loadin paths."), std::string::npos);
    // Nothing of the render was written: its outputs come only after the data loaded.
    EXPECT_FALSE(std::filesystem::exists(out_dir + "/r/frames.log"));
    EXPECT_FALSE(std::filesystem::exists(out_dir + "/r/audio.wav"));
}

TEST_F(Startup, BadOptionsExitWithStatusTwo) {
    run({"--bogus"}, 2, "unknown option");
    run({"--frames", "9:3"}, 2, "frames");
    EXPECT_EQ(out, "");
}

// A module that can no longer move the show on ends an offline render once it has
// played to its end: with no sync commands at all, with cues that stop at stage 4, and
// with W00 only, whose loops count the stages on while the first logo waits for W01.
TEST_F(Startup, ModuleThatEndsBeforeTheShowEndsTheRender) {
    struct module_case {
        std::vector<uint8_t> cues;
        const char* message;
        int last_refresh;  // where the log ends
    };
    const module_case cases[] = {
        {{},
         "no sync commands.*the module played to its end, and the show cannot: it is at stage 0 "
         "in part 1 \\(logo one\\), which waits for W00 #1 \\(0 so far\\)",
         359},
        {{0, 0, 1, 1, 1, 1, 1, 0, 0},
         "it is at stage 4 in part 3 \\(picture sprites\\), which waits for W00 #12",
         359},
        // At stage 34 and on (the loops count on) the show gets half a second to return.
        {std::vector<uint8_t>(40, 0),
         "it is at stage 4[0-9] in part 1 \\(logo one\\), which waits for W01 #1", 359 + 35},
    };
    for (const module_case& c : cases) {
        write_file(data_dir + "/tarni.XM", sync_module(c.cues, 4));
        run({"--render", out_dir + "/r", "--frames", "none"}, 1, c.message);
        EXPECT_EQ(out, console_lines);
        // The files stay valid: the log ends where the module did (5.12 s here, refresh
        // 359), the WAV header counts what was written.
        const std::string log = read_file(out_dir + "/r/frames.log");
        const std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
        EXPECT_EQ(std::stoi(last), c.last_refresh) << last;
        const std::string wav = read_file(out_dir + "/r/audio.wav");
        ASSERT_GT(wav.size(), 44u);
        uint32_t data_size = 0;
        std::memcpy(&data_size, wav.data() + 40, 4);
        EXPECT_EQ(data_size, wav.size() - 44);
    }
}

// --start-stage that lands in a stage whose part never began says so: the frames are
// labelled with the stage but show the part still waiting for its cue.
TEST_F(Startup, StartStageInAStuckPartIsAWarning) {
    write_file(data_dir + "/tarni.XM", sync_module(std::vector<uint8_t>(40, 0), 4));
    run({"--render", out_dir + "/r", "--frames", "none", "--start-stage", "10", "--until", "200"},
        0,
        "warning: --start-stage 10: at stage 10 the show still runs part 1 \\(logo one\\), "
        "which waits for W01 #1 \\(0 so far\\): the frames show logo one, not stage 10");
    write_file(data_dir + "/tarni.XM", sync_module(all_stages(), 4));
    run({"--render", out_dir + "/r", "--frames", "none", "--start-stage", "10", "--until", "200"},
        0);
    EXPECT_EQ(out, console_lines);
}

TEST_F(Startup, CheckDataReportsTheModuleToo) {
    write_file(data_dir + "/tarni.XM", sync_module(all_stages(), 3));
    run({"--check-data"}, 0);
    EXPECT_NE(out.find("tarni.XM: module (4 channels, 1 patterns, 53 sync commands): "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("all data files OK\n"), std::string::npos) << out;
    write_file(data_dir + "/tarni.XM", sync_module({}, 3));
    run({"--check-data"}, 1);
    EXPECT_NE(out.find("0 sync commands): "), std::string::npos) << out;
    EXPECT_NE(out.find("the show would never leave its first part\n1 problem found\n"),
              std::string::npos)
        << out;
    write_file(data_dir + "/tarni.XM", std::vector<uint8_t>(100, 7));  // not a module
    run({"--check-data"}, 1);
    EXPECT_NE(out.find("tarni.XM: module: " + data_dir + "/tarni.XM: not an XM module"),
              std::string::npos)
        << out;
}

TEST_F(Startup, NoDataSetAndChecksLeaveRenderOutputAlone) {
    // An earlier render's files survive a run that finds no data set, and a check
    // creates no render directory.
    const std::string old = out_dir + "/old";
    std::filesystem::create_directories(old);
    for (const char* f : {"000001.png", "frames.log", "audio.wav"})
        write_file(old + "/" + f, {1, 2, 3});
    run({"--render", old, "--data", out_dir + "/nowhere"}, 1,
        "--data .*nowhere: no such directory");
    for (const char* f : {"000001.png", "frames.log", "audio.wav"})
        EXPECT_EQ(read_file(old + "/" + f), "\x01\x02\x03") << f;
    // A check cannot be combined with a render: refused before anything is touched.
    run({"--check-data", "--render", out_dir + "/new"}, 2, "cannot be combined with --render");
    EXPECT_FALSE(std::filesystem::exists(out_dir + "/new"));
    run({"--check-data", "--render", old}, 2, "cannot be combined with --render");
    EXPECT_EQ(read_file(old + "/000001.png"), "\x01\x02\x03");
}

TEST_F(Startup, OptionsOutsideTheirRangeAreRefused) {
    struct refusal {
        std::vector<std::string> args;
        const char* message;
    };
    const refusal cases[] = {
        {{"--start-stage", "34"}, "--start-stage needs a stage from 0 to 33"},
        {{"--start-stage", "99"}, "--start-stage needs a stage from 0 to 33"},
        {{"--start-stage", "-1"}, "--start-stage needs a stage from 0 to 33"},
        {{"--render", out_dir + "/x.avi"},
         "x\\.avi: unknown video type; use a name ending in "
         "\\.mp4, \\.mkv or \\.webm, or a directory"},
        {{"--render", out_dir + "/.mp4"},
         "/\\.mp4: a video file needs a name before its extension"},
        // One mode a run: a check, a web export and a test pattern each are the whole run.
        {{"--check-data", "--render", out_dir + "/r"},
         "--check-data only checks the data set; it cannot be combined with --render"},
        {{"--check-data", "--export-web", out_dir + "/w"}, "combined with --export-web"},
        {{"--check-data", "--test-pattern"}, "combined with --test-pattern"},
        {{"--export-web", out_dir + "/w", "--test-pattern"},
         "--export-web cannot be combined with --test-pattern"},
        // Options that would change nothing where they stand.
        {{"--frames", "1:2"}, "--frames chooses the PNGs of --render to a directory"},
        {{"--every", "2"}, "--every chooses the PNGs of --render to a directory"},
        {{"--render", out_dir + "/v.mp4", "--frames", "3"}, "a video has every refresh"},
        {{"--render", out_dir + "/v.webm", "--every", "2"}, "a video has every refresh"},
        {{"--fps", "60"}, "--fps is for --render to a video file"},
        {{"--render", out_dir + "/r", "--fps", "70"}, "--fps is for --render to a video file"},
        // The overlay is drawn into a render's PNG frames only.
        {{"--render", out_dir + "/v.mp4", "--overlay"},
         "--overlay draws into the PNG frames of --render DIR, not into a video"},
        {{"--render", out_dir + "/r", "--frames", "none", "--overlay"},
         "--overlay draws into the PNG frames, and --frames none writes none"},
        // The sound output and the window are a played show's.
        {{"--render", out_dir + "/r", "--device", "sdl"},
         "--device is for a show played in a window or headless; --render plays no sound"},
        {{"--render", out_dir + "/r", "--audio-delay", "100"},
         "--audio-delay is for a show played in a window or headless; --render plays no sound"},
        {{"--check-data", "--device", "none"}, "--check-data plays no sound"},
        {{"--render", out_dir + "/r", "--scale", "2"},
         "--scale is for the window; --render opens none"},
        {{"--render", out_dir + "/r", "--fullscreen"},
         "--fullscreen is for the window; --render opens none"},
        {{"--export-web", out_dir + "/w", "--fullscreen"}, "--export-web opens none"},
        {{"--headless", "--scale", "3"}, "--scale is for the window; --headless opens none"},
        {{"--render", out_dir + "/r", "--headless"},
         "--headless changes nothing: --render opens no window"},
        // --watch replays a stage of a show that plays.
        {{"--render", out_dir + "/r", "--watch"},
         "--watch replays a stage of the show as it plays; --render plays none"},
        {{"--check-data", "--watch"}, "--watch replays .* --check-data plays none"},
        {{"--export-web", out_dir + "/w", "--watch"}, "--export-web plays none"},
        {{"--test-pattern", "--watch"}, "--test-pattern plays none"},
        // Given twice, one value would be dropped without a word.
        {{"--until", "5", "--until", "6"}, "--until is given more than once"},
        {{"--until=5", "--until", "6"}, "--until is given more than once"},
        {{"--overlay", "--overlay"}, "--overlay is given more than once"},
    };
    for (const refusal& c : cases) {
        run(c.args, 2, c.message);
        EXPECT_EQ(out, "");
    }
    for (const char* name : {"x.avi", ".mp4", "r", "w", "v.mp4", "v.webm"})
        EXPECT_FALSE(std::filesystem::exists(out_dir + "/" + name)) << name;
    // An existing directory is a directory whatever its name, and so is a name that
    // ends in a slash.
    std::filesystem::create_directory(out_dir + "/x.avi");
    write_file(data_dir + "/tarni.XM", sync_module({}, 4));
    run({"--render", out_dir + "/x.avi", "--frames", "none", "--until", "5"}, 0);
    EXPECT_TRUE(std::filesystem::exists(out_dir + "/x.avi/frames.log"));
    run({"--render", out_dir + "/frames.d/", "--frames", "2", "--until", "5"}, 0);
    EXPECT_TRUE(std::filesystem::exists(out_dir + "/frames.d/000002.png"));
}

TEST_F(Startup, UntilBeforeTheSeekEndsIsABadCommandLine) {
    // --until counts refreshes, --start-stage stages: only the run can tell that the show
    // would end before the seek does, and it says so instead of exiting 0 with nothing.
    write_file(data_dir + "/tarni.XM", sync_module(all_stages(), 3));
    const char* message =
        "--until 5 ends the show before stage 10 is reached \\(it was at stage [0-9]\\)";
    run({"--start-stage", "10", "--until", "5", "--render", out_dir + "/r", "--frames", "none"}, 2,
        message);
    run({"--start-stage", "10", "--until", "5", "--headless", "--device", "none"}, 2, message);
    // A video with no frame is not written, and that follows from the command line too.
    run({"--start-stage", "10", "--until", "5", "--render", out_dir + "/v.mp4"}, 2, message);
    EXPECT_FALSE(std::filesystem::exists(out_dir + "/v.mp4"));
    // An --until past the seek's end plays on from the stage.
    run({"--start-stage", "1", "--until", "3000", "--render", out_dir + "/r2"}, 0);
    EXPECT_GT(read_file(out_dir + "/r2/frames.log").size(), 100u);
    // A run that ends so, before its first refresh, leaves an earlier render (and an
    // earlier frame log) as it was, and makes no directory of its own.
    const std::string log = read_file(out_dir + "/r2/frames.log");
    const std::string wav = read_file(out_dir + "/r2/audio.wav");
    run({"--start-stage", "10", "--until", "5", "--render", out_dir + "/r2"}, 2, message);
    EXPECT_EQ(read_file(out_dir + "/r2/frames.log"), log);
    EXPECT_EQ(read_file(out_dir + "/r2/audio.wav"), wav);
    EXPECT_FALSE(std::filesystem::exists(out_dir + "/r"));
    write_file(out_dir + "/live.log", {'o', 'l', 'd'});
    run({"--start-stage", "10", "--until", "5", "--headless", "--device", "none", "--frame-log",
         out_dir + "/live.log"},
        2, message);
    EXPECT_EQ(read_file(out_dir + "/live.log"), "old");
    run({"--start-stage", "10", "--until", "5", "--headless", "--device", "none", "--frame-log",
         out_dir + "/new.log"},
        2, message);
    EXPECT_FALSE(std::filesystem::exists(out_dir + "/new.log"));
}

TEST_F(Startup, RenderDirectoryLosesTheStaleOutputsOfAnEarlierRender) {
    const std::string dir = out_dir + "/r";
    std::filesystem::create_directory(dir);
    for (const char* name : {"000007.png", "123456.png", "frames.log", "audio.wav", "notes.txt",
                             "12345.png", "000007.png.txt"})
        write_file(dir + "/" + name, {1, 2, 3});
    write_file(data_dir + "/tarni.XM", sync_module({}, 4));
    run({"--render", dir, "--frames", "3", "--until", "10"}, 0,
        "removed 4 files of an earlier render");
    namespace fs = std::filesystem;
    EXPECT_FALSE(fs::exists(dir + "/000007.png"));
    EXPECT_FALSE(fs::exists(dir + "/123456.png"));
    EXPECT_TRUE(fs::exists(dir + "/000003.png"));
    for (const char* kept : {"notes.txt", "12345.png", "000007.png.txt"})
        EXPECT_TRUE(fs::exists(dir + "/" + kept)) << kept;
    EXPECT_GT(fs::file_size(dir + "/frames.log"), 3u);
}
