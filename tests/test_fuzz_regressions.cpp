// Replays the fuzzers' findings and seeds through the same feeders the fuzz targets
// use (fuzz/feeders.h): every input must be taken or refused cleanly, never crash.
// Findings live in tests/fuzz_cases/<target>/, seeds in fuzz/seeds/<target>/.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../fuzz/datatool_feeders.h"
#include "../fuzz/feeders.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_i32(std::vector<uint8_t>& b, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(u >> (8 * k)));
}

using feeder = bool (*)(const uint8_t*, size_t);
bool feed_kit(const uint8_t* d, size_t n) {
    return tarni_fuzz::feed_kit_module(d, n);
}

struct target {
    const char* name;
    const char* seed_dir;  // under fuzz/seeds
    feeder feed;
};
const target targets[] = {
    {"container", "container", tarni_fuzz::feed_container},
    {"object_file", "object_file", tarni_fuzz::feed_object_file},
    {"tables", "tables", tarni_fuzz::feed_tables},
    {"xm_scan", "xm", tarni_fuzz::feed_xm_scan},
    {"kit_module", "xm", feed_kit},
    {"datatool_obj", "datatool_obj", tarni_fuzz::feed_datatool_obj},
    {"datatool_json", "datatool_json", tarni_fuzz::feed_datatool_json},
    {"datatool_png", "datatool_png", tarni_fuzz::feed_datatool_png},
};

// The radius check of tarni.3d squared each coordinate into 64 bits and summed the
// three squares there: coordinates near -2^31 overflowed the sum, which came out
// negative and let the vertex pass.
TEST(FuzzRegressions, ObjectFileVertexFarOutIsRefusedWhateverItsSize) {
    const int32_t far_out[][3] = {
        {INT32_MIN, INT32_MIN, INT32_MIN},
        {INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MIN, 0, INT32_MIN},
        {508, 0, 0},
    };
    for (const auto& p : far_out) {
        SCOPED_TRACE(std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " +
                     std::to_string(p[2]));
        std::vector<uint8_t> file;
        put_i32(file, 1);  // one vertex
        put_i32(file, 0);  // no faces
        for (int32_t c : {p[0], p[1], p[2]}) put_i32(file, c);
        file.resize(file.size() + 64, 0);
        tarni_fuzz::prepare();
        tarni_fuzz::write_file("tarni.3d", file.data(), file.size());
        const std::string problem = tarni::object_file_problem();
        EXPECT_NE(problem.find("vertex 0"), std::string::npos) << problem;
        EXPECT_NE(problem.find("507.75 or more units"), std::string::npos) << problem;
    }
}

// A module header with 29 orders, no channels, no patterns and 135 missing
// instruments: the player took it and then wrote out of bounds on its first frame.
// The kit must refuse it (or play it safely); either way nothing may crash.
TEST(FuzzRegressions, ModuleWithoutChannelsIsRefused) {
    const std::vector<uint8_t> bytes = read_all(fs::path(TARNI_SOURCE_DIR) / "tests" /
                                                "fuzz_cases" / "kit_module" / "zero_channels.xm");
    ASSERT_EQ(bytes.size(), 336u);
    EXPECT_FALSE(tarni_fuzz::feed_kit_module(bytes.data(), bytes.size()));
    EXPECT_EQ(tarni::kit_error, tarni::kit_error_module);
}

// A number too large for any type ("1e4264") is well-formed JSON that the library
// refuses with an out-of-range error instead of a parse error: it went uncaught and
// ended tarni-data. A point list, a palette and a manifest holding one are refused.
TEST(FuzzRegressions, JsonNumberBeyondAnyTypeIsRefused) {
    const std::string text = "[[1e4264, 0, 0]]";
    std::vector<datatool::int3> keys;
    EXPECT_EQ(datatool::parse_point_list_json(text, keys),
              "not valid JSON: number overflow parsing '1e4264'");
    std::array<uint8_t, 768> palette{};
    EXPECT_NE(datatool::parse_palette_json(text, palette).find("number overflow"),
              std::string::npos);
    const std::vector<uint8_t> found =
        read_all(fs::path(TARNI_SOURCE_DIR) / "tests" / "fuzz_cases" / "datatool_json" /
                 "number_overflow.json");
    ASSERT_FALSE(found.empty());
    EXPECT_FALSE(tarni_fuzz::feed_datatool_json(found.data(), found.size()));
    const std::string manifest = "{\"format\": \"tarni-data\", \"version\": 1e999}";
    tarni_fuzz::write_file("unpacked/manifest.json",
                           reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size());
    datatool::report r;
    EXPECT_EQ(
        datatool::pack(tarni_fuzz::data_dir() + "/unpacked", tarni_fuzz::data_dir() + "/packed", r),
        1);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_NE(r.problems[0].find("manifest.json: not valid JSON: number overflow"),
              std::string::npos)
        << r.problems[0];
}

// Every committed finding and seed of every target, fed once each (last, so that a
// finding that still crashes does not hide the results above).
TEST(FuzzRegressions, EveryCaseAndSeedIsTakenOrRefusedCleanly) {
    const fs::path source = TARNI_SOURCE_DIR;
    int fed = 0;
    for (const target& t : targets) {
        for (const fs::path& dir :
             {source / "tests" / "fuzz_cases" / t.name, source / "fuzz" / "seeds" / t.seed_dir}) {
            if (!fs::is_directory(dir)) continue;
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(dir))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (const fs::path& f : files) {
                SCOPED_TRACE(std::string(t.name) + ": " + f.filename().string());
                const std::vector<uint8_t> bytes = read_all(f);
                testing::internal::CaptureStdout();
                t.feed(bytes.data(), bytes.size());
                testing::internal::GetCapturedStdout();
                ++fed;
            }
        }
    }
    EXPECT_GE(fed, 10);
}

}  // namespace
