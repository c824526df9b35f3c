// The soundtrack baked for the web page: the rows and the audio of one pass through the
// module, the same as the kit plays offline; and the timeline file's checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "musickit/bake.h"
#include "musickit/baked_timeline.h"
#include "musickit/kit.h"
#include "musickit/kit_offline.h"
#include "support/xm_fixture.h"

using namespace tarni;
using tarni_test::make_pattern;
using tarni_test::write_xm;
using tarni_test::xm_song;

namespace {

// Two orders of 8 rows, speed 2 at 125 BPM: 16 rows of 40 ms, then the song loops.
xm_song looping_song() {
    xm_song s;
    s.speed = 2;
    s.patterns.push_back(make_pattern(8, 4));
    s.patterns.push_back(make_pattern(8, 4));
    s.order = {0, 1};
    // Cells are note, instrument, volume, effect, parameter. Counted over the whole song, the two
    // sync cells below are rows 3 and 13 (8 + 5), which the bake test looks up.
    s.patterns[0].at(0, 0) = {49, 1, 0, 0, 0};
    s.patterns[0].at(3, 3) = {0, 0, 0, 32, 0x00};  // W00
    s.patterns[1].at(5, 1) = {0, 2, 0, 14, 0xF5};  // EF5, instrument 2
    return s;
}

std::string temp_path(const char* name) {
    return testing::TempDir() + name;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator takes the raw bytes and skips no whitespace. A file that cannot be
    // opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Runs the module through the offline kit directly and through bake_soundtrack, then compares the
// two row by row and sample by sample. The baked result also goes to text and back.
TEST(BakedTimeline, BakeKeepsOnePassOfTheKitsRowsAndAudio) {
    const std::vector<uint8_t> xm = write_xm(looping_song());
    const std::string xm_path = temp_path("bake.xm"), wav_path = temp_path("bake.wav");
    write_file(xm_path, xm);

    // What the kit itself plays offline in the first second (the song loops after 640 ms).
    std::vector<kit_row_event> played;
    std::vector<int16_t> audio;
    kit_init();
    kit_module* m = kit_load_module_from_memory(xm.data(), xm.size(), "direct");
    ASSERT_NE(m, nullptr);
    // Both observers are set before the start so that the first row and the first samples are not
    // missed.
    kit_set_row_observer([&](const kit_row_event& e) { played.push_back(e); });
    kit_set_audio_observer(
        [&](const int16_t* s, size_t frames) { audio.insert(audio.end(), s, s + 2 * frames); });
    kit_start_offline(m, kit_format{});
    // One second passes the loop at 640 ms, so played[16], the first row of the second pass,
    // exists for the checks below.
    kit_advance_to_ns(1'000'000'000);
    // The observers hold references to played and audio, so they must be gone before these locals
    // are.
    kit_set_row_observer(nullptr);
    kit_set_audio_observer(nullptr);
    kit_stop();
    kit_free_module(m);

    baked_timeline line;
    ASSERT_EQ(bake_soundtrack(xm_path, wav_path, line), "");
    ASSERT_EQ(line.rows.size(), 16u);  // one pass, the loop's first row not included
    for (size_t i = 0; i < line.rows.size(); ++i) {
        EXPECT_EQ(line.rows[i].sample, played[i].sample) << i;
        EXPECT_EQ(line.rows[i].sync, played[i].sync) << i;
        EXPECT_EQ(line.rows[i].pattern, played[i].pattern) << i;
        EXPECT_EQ(line.rows[i].row, played[i].row) << i;
        EXPECT_EQ(line.rows[i].instrument[1], played[i].instrument[1]) << i;
    }
    EXPECT_EQ(line.rows[3].sync, 0);
    EXPECT_EQ(line.rows[13].sync, 5);
    EXPECT_EQ(line.rows[13].instrument[1], 2);
    EXPECT_GT(played[16].loop, 0);
    EXPECT_EQ(line.samples, played[16].sample);  // the audio ends where the loop begins
    EXPECT_EQ(line.module_size, xm.size());
    EXPECT_EQ(line.module_hash, module_fingerprint(xm.data(), xm.size()));

    const std::vector<uint8_t> wav = read_file(wav_path);
    // A 44-byte header, then 4 bytes a frame: two channels of 16 bits.
    ASSERT_EQ(wav.size(), 44 + line.samples * 4);
    for (size_t i = 0; i < line.samples * 2; ++i) {
        // Low byte first; the cast restores the sign, so FF FF becomes -1. i counts single values,
        // and i / 2 is the frame.
        const int16_t v = int16_t(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8));
        ASSERT_EQ(v, audio[i]) << "sample " << i / 2;
    }

    baked_timeline again;
    ASSERT_EQ(parse_baked_timeline(format_baked_timeline(line), again), "");
    EXPECT_EQ(format_baked_timeline(again), format_baked_timeline(line));
    // A row's line in the file carries its sample position but no time, so the parser has to work
    // out time_ns again.
    EXPECT_EQ(again.rows[13].time_ns, line.rows[13].time_ns);
    std::remove(xm_path.c_str());
    std::remove(wav_path.c_str());
}

TEST(BakedTimeline, BakeReportsAMissingOrRefusedModule) {
    baked_timeline line;
    EXPECT_NE(
        bake_soundtrack(temp_path("none.xm"), temp_path("none.wav"), line).find("cannot open"),
        std::string::npos);
    const std::string junk = temp_path("junk.xm");
    // These 100 bytes can be opened but lack an XM header, so this reaches the second kind of
    // refusal, of the module itself.
    write_file(junk, std::vector<uint8_t>(100, 7));
    EXPECT_NE(bake_soundtrack(junk, temp_path("junk.wav"), line).find("cannot be played"),
              std::string::npos);
    std::remove(junk.c_str());
}

// A full disk is reported as such, by the name given, whatever ran after the write
// that failed (errno is taken at the failure).
TEST(BakedTimeline, BakeNamesTheWriteErrorOfAFullDisk) {
    const std::string xm_path = temp_path("full.xm");
    write_file(xm_path, write_xm(looping_song()));
    baked_timeline line;
    // /dev/full is a Linux device that opens normally and fails each write with ENOSPC.
    EXPECT_EQ(bake_soundtrack(xm_path, "/dev/full", line),
              "/dev/full: cannot write: No space left on device");
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // This form takes an open stream plus a name for the message: the error shows that name, not
    // /dev/full. The test closes the stream itself.
    EXPECT_EQ(bake_soundtrack(xm_path, full, "site/soundtrack.wav", line),
              "site/soundtrack.wav: cannot write: No space left on device");
    std::fclose(full);
    std::remove(xm_path.c_str());
}

TEST(BakedTimeline, ParserNamesTheLineOfEachProblem) {
    const std::string head =
        "tarni-timeline 1\nrate 44100\nchannels 2\nsamples 1000\nmodule 5 00ff\n";
    struct bad_case {
        std::string text, problem;
    };
    // A row is sample, position, pattern, row, sync value and four instruments. For the sync
    // value, -1 is accepted (see the good file at the end) while -2 and 256 are refused.
    const bad_case cases[] = {
        {"", "line 1: not a timeline file"},
        {"tarni-timeline 2\n", "line 1: not a timeline file"},
        {"tarni-timeline 1\nrate 44101\n", "line 2: rate must be"},
        {"tarni-timeline 1\nrate 44100\nchannels 3\n", "line 3: channels must be 1 or 2"},
        {"tarni-timeline 1\nrate 44100\nchannels 2\nsamples -4\n", "line 4: bad value"},
        {"tarni-timeline 1\nrate 44100\nchannels 2\nsamples 1000\nmodule 5 zz\n",
         "line 5: bad module"},
        {head + "rows 2\n0 0 0 0 -1 0 0 0 0\n", "line 7: the file ends after 1 of 2 rows"},
        {head + "rows 1\n0 0 0 0 256 0 0 0 0\n", "line 7: sync value"},
        {head + "rows 1\n0 0 0 0 -2 0 0 0 0\n", "line 7: sync value"},
        {head + "rows 1\n0 0 0 0 -1 0 0 0\n", "line 7: a row needs four instruments"},
        {head + "rows 1\n0 0 0 0 -1 0 0 0 300\n", "line 7: instruments must be"},
        {head + "rows 1\n0 0 300 0 -1 0 0 0 0\n", "line 7: position, pattern and row"},
        {head + "rows 1\n1001 0 0 0 -1 0 0 0 0\n", "line 7: row after the end"},
        {head + "rows 2\n10 0 0 0 -1 0 0 0 0\n9 0 0 1 -1 0 0 0 0\n",
         "line 8: row before the previous"},
        {head + "rows 1\n0 0 0 0 -1 0 0 0 0 9\n", "line 7: unexpected text"},
        {head + "rows 1\n0 0 0 0 -1 0 0 0 0\nextra\n", "line 8: text after the last row"},
        {head + "rows 99999999999\n", "line 6: too many rows"},
    };
    for (const bad_case& c : cases) {
        baked_timeline t;
        // 77 differs from the 1000 in head, so a parser that stored samples before finding the
        // problem would be caught.
        t.samples = 77;
        const std::string why = parse_baked_timeline(c.text, t);
        // rfind from position 0 tests for a prefix, so messages may carry further detail.
        EXPECT_EQ(why.rfind(c.problem, 0), 0u) << "input:\n" << c.text << "gave: " << why;
        EXPECT_EQ(t.samples, 77u) << "a failed parse leaves the output alone";
    }
    baked_timeline ok;
    // A blank line after the last row is accepted, unlike the text "extra" above.
    EXPECT_EQ(parse_baked_timeline(head + "rows 1\n0 1 2 3 -1 4 5 6 7\n\n", ok), "");
    ASSERT_EQ(ok.rows.size(), 1u);
    EXPECT_EQ(ok.rows[0].sync, -1);
    EXPECT_EQ(ok.rows[0].instrument[3], 7);
}
