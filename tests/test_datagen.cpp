// The default data set: tarni-datagen makes the same bytes every time, the show's own
// loaders and checks accept them, and the records keep what the parts rely on.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../tools/datagen/credit_layout.h"
#include "data/checks.h"
#include "data/pictures.h"
#include "data/tables.h"
#include "display/palette.h"
#include "engine3d/model.h"
#include "engine3d/transform.h"
#include "scenes/path.h"
#include "support/virtual_pc.h"
#include "vpc/vpc.h"

namespace {

namespace fs = std::filesystem;

struct pinned_file {
    const char* name;
    size_t size;
    uint32_t crc;
};
// Update together with the generator's art; a change here means new bytes.
const pinned_file pinned[] = {
    {"tarni.dat", 1558290, 0xdc85f9d1},
    {"tarni.3d", 1148304, 0x74051c50},
    {"tarni.ofs", 128000, 0x6b55212d},
    {"tarni.gen", 65536, 0x61fc2874},
};

uint32_t crc32_of(const std::vector<uint8_t>& bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// One generated set for the whole suite: the generator takes a few seconds.
class DataSet : public ::testing::Test {
  protected:
    static fs::path dir;
    static std::string output;
    static int status;

    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("tarni-datagen-test-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        const std::string tool = std::string(TARNI_BINARY_DIR) + "/tools/datagen/tarni-datagen";
        if (!fs::exists(tool)) {
            output = "generator not built: " + tool;
            status = -1;
            return;
        }
        const std::string cmd = "'" + tool + "' --out '" + dir.string() + "' --preview '" +
                                (dir / "preview").string() + "' 2>/dev/null";
        std::FILE* p = ::popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) output += buf;
        int st = ::pclose(p);
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    static void TearDownTestSuite() {
        tarni::free_pictures();
        fs::remove_all(dir);
    }
    void SetUp() override { ASSERT_EQ(status, 0) << output; }

    // The container read through the show's own loaders.
    static void load_container() {
        vpc::set_data_dir(dir.string());
        tarni::load_graphics();
        tarni::load_point_lists();
    }
};
fs::path DataSet::dir;
std::string DataSet::output;
int DataSet::status = -1;

// A directory that cannot be used fails at once, before the seconds of work.
TEST(DataGenerator, UnusableOutputDirectoryFailsBeforeTheWork) {
    const std::string tool = std::string(TARNI_BINARY_DIR) + "/tools/datagen/tarni-datagen";
    ASSERT_TRUE(fs::exists(tool)) << tool;
    const fs::path root =
        fs::temp_directory_path() / ("tarni-datagen-bad-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    std::ofstream(root / "file") << "x";
    const std::string out = (root / "out").string(), file = (root / "file").string(),
                      missing = (root / "missing/x").string();
    const struct {
        std::string args, message;
    } cases[] = {
        {"--out '" + missing + "'",
         "cannot create directory " + missing + ": No such file or directory"},
        {"--out '" + file + "'", file + " is not a directory"},
        {"--out '" + out + "' --preview '" + missing + "'",
         "cannot create directory " + missing + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        std::FILE* p = ::popen(("'" + tool + "' " + c.args + " 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string text;
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) text += buf;
        const int st = ::pclose(p);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << c.args << "\n" << text;
        EXPECT_EQ(text, "tarni-datagen: " + c.message + "\n") << c.args;  // no progress line
    }
    EXPECT_FALSE(fs::exists(out + "/tarni.dat"));
    fs::remove_all(root);
}

TEST_F(DataSet, FilesAreTheSameBytesEveryRunAndTheReportNamesTheirChecksums) {
    for (const pinned_file& f : pinned) {
        std::vector<uint8_t> bytes = read_all(dir / f.name);
        char line[128];
        std::snprintf(line, sizeof line, "%-10s %8zu bytes  crc32 %08x", f.name, bytes.size(),
                      crc32_of(bytes));
        EXPECT_NE(output.find(line), std::string::npos) << "report lacks: " << line << "\n"
                                                        << output;
        EXPECT_EQ(bytes.size(), f.size) << f.name;
        EXPECT_EQ(crc32_of(bytes), f.crc) << f.name << std::hex << " is now " << crc32_of(bytes);
    }
}

TEST_F(DataSet, PreviewHoldsEveryPictureAndTheSheets) {
    std::vector<std::string> names{"contact_sheet.png", "objects.png", "object_light_map.png",
                                   "large6_flare_tunnel.png", "large4_metaballs.png"};
    for (int i = 0; i < 31; ++i)
        names.push_back((i < 10 ? "sprite0" : "sprite") + std::to_string(i) + ".png");
    for (int i = 0; i < 8; ++i) names.push_back("large" + std::to_string(i) + ".png");
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const std::string& n : names) {
        std::vector<uint8_t> bytes = read_all(dir / "preview" / n);
        ASSERT_GT(bytes.size(), 64u) << n;
        EXPECT_EQ(0, std::memcmp(bytes.data(), signature, 8)) << n;
    }
}

TEST_F(DataSet, PassesTheShowsOwnDataChecks) {
    vpc::set_data_dir(dir.string());
    testing::internal::CaptureStdout();
    int rc = tarni::check_data_set();
    std::string report = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0) << report;
    EXPECT_NE(report.find("tarni.3d: object 3"), std::string::npos) << report;
    EXPECT_NE(report.find("all data files OK"), std::string::npos) << report;
}

// Start-up's mix tables of the default data set are the brute-force search's results.
TEST_F(DataSet, MixTablesAreTheBruteForceSearchOverTheDefaultPalettes) {
    load_container();
    const struct {
        const uint8_t* palette;
        int count;
    } tables[] = {{tarni::large_pictures[2].palette, 256},
                  {tarni::sprite_pictures[7].palette, 154}};
    for (const auto& t : tables) {
        std::vector<uint8_t> table(65536, 0);
        tarni::build_mix_table(table.data(), t.count, t.palette);
        for (int b = 0; b < t.count; ++b)
            for (int a = 0; a < t.count; ++a)
                ASSERT_EQ(table[b * 256 + a], tarni::colour_mix(uint8_t(a), uint8_t(b), t.palette))
                    << t.count << " colours, a " << a << " b " << b;
    }
}

TEST_F(DataSet, PicturesKeepTheColoursAndSizesTheirPartsNeed) {
    load_container();
    auto max_pixel = [](const uint8_t* px, int32_t n) {
        return n ? int(*std::max_element(px, px + n)) : 0;
    };
    const tarni::sprite_picture* sp = tarni::sprite_pictures;
    const tarni::large_picture* lp = tarni::large_pictures;
    // The first logo's mix table covers colours 0-153 only; so does the second's search.
    EXPECT_LT(max_pixel(sp[7].pixels, sp[7].width * sp[7].height), 154);
    EXPECT_LT(max_pixel(lp[2].pixels, lp[2].width * lp[2].height), 154);
    // The melting pictures use the sprite part's grey ramp and melt to black.
    for (int i = 0; i <= 6; ++i) {
        EXPECT_LT(max_pixel(sp[i].pixels, sp[i].width * sp[i].height), 64) << i;
        EXPECT_EQ(sp[i].pixels[0], 0) << i;
    }
    // The tunnels clamp to 0-127, so the wall texture stays below 128.
    EXPECT_LT(max_pixel(lp[6].pixels, 65536), 128);
    // Picture 1 first shows with picture 0's palette: they share it.
    EXPECT_EQ(0, std::memcmp(lp[0].palette, lp[1].palette, 768));
    // Credits: the heights the soundtrack's credit scroll was sized from.
    int rows = 0;
    for (int i = 8; i <= 27; ++i) {
        EXPECT_EQ(sp[i].height, datagen::credit_heights[i - 8]) << i;
        EXPECT_LE(sp[i].width, 640) << i;
        rows += sp[i].height;
    }
    EXPECT_EQ(rows, datagen::credit_rows());
    EXPECT_EQ(sp[30].height, datagen::credit_heights[20]);
    // The closing still's lettering colour is not part of its background.
    EXPECT_EQ(std::count(lp[3].pixels, lp[3].pixels + 640 * 480, 255), 0);
    tarni::free_pictures();
}

// Path times the scenes reach in the soundtrack's stage plan, with margin: the flare
// tunnel runs 2,048 ticks at 13 a tick (path time T / 2), the ellipsoid 1,024 ticks
// at 4 a tick, the warped tunnel about 1,280 frames.
TEST_F(DataSet, CameraPathsKeepTheEyeInsideTheirScenes) {
    load_container();
    auto len = [](double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); };
    tarni::vec3 p, q;
    for (int32_t T = 0; T <= 2048 * 13 * 5 / 4; T += 13) {
        tarni::path_eval(&p, T >> 1, tarni::path_j25);
        ASSERT_LT(std::hypot(double(p.x), double(p.z)), 0.9 * 65536) << "flare tunnel, T " << T;
    }
    for (int32_t t = 0; t <= 1024 * 4 * 3 / 2; ++t) {
        tarni::path_eval(&p, t, tarni::path_k0);
        tarni::path_eval(&q, t, tarni::path_k1);
        double x = p.x / 65536.0, y = p.y / 65536.0, z = p.z / 65536.0;
        ASSERT_LT(16 * x * x + 16 * y * y + z * z, 16 * 0.85) << "ellipsoid eye, t " << t;
        ASSERT_GT(len(q.x - p.x, q.y - p.y, q.z - p.z), 0.25 * 65536) << "ellipsoid view, t " << t;
    }
    for (int32_t T = 0; T <= 1280 * 2; ++T) {
        tarni::path_eval(&p, T, tarni::path_kt);
        tarni::path_eval(&q, T + 4, tarni::path_kt);
        ASSERT_LT(std::hypot(double(p.x), double(p.z)), 0.9 * 65536) << "warped tunnel, T " << T;
        ASSERT_GT(q.y - p.y, 256) << "warped tunnel eye stalls, T " << T;
    }
    tarni::free_pictures();
}

// Every rotated vertex stays in front of the viewer, and the faces the culling draws
// have inward normals (z away from the viewer), which is how the light map is laid out.
TEST_F(DataSet, ObjectsStayInFrontOfTheViewerAndShowTheirInsideNormals) {
    tarni_test::reset_virtual_pc();
    vpc::set_data_dir(dir.string());
    tarni::build_sine_tables();  // start-up's, before any object turns
    tarni::load_objects();
    for (int k = 0; k < tarni::object_count; ++k) {
        int visible = 0, inward = 0;
        for (int32_t a = 0; a < 16384; a += 1500) {
            tarni::rotate_object(a, (a * 3) & 16383, (a * 7 + 1000) & 16383, k);
            const tarni::object_model& m = tarni::object_models[k];
            for (int v = 0; v < tarni::vertex_count; ++v) ASSERT_LT(m.rotated[v].z, 512) << k;
            tarni::project_object(k);
            for (int f = 0; f < tarni::face_count; ++f) {
                const tarni::int3& fc = m.faces[f];
                if (tarni::face_winding(tarni::screen_x[fc.x], tarni::screen_y[fc.x],
                                        tarni::screen_x[fc.y], tarni::screen_y[fc.y],
                                        tarni::screen_x[fc.z], tarni::screen_y[fc.z]) <= 0)
                    continue;
                ++visible;
                int32_t nz = m.rotated_normals[fc.x].z + m.rotated_normals[fc.y].z +
                             m.rotated_normals[fc.z].z;
                inward += nz < 0;
            }
        }
        ASSERT_GT(visible, 1000) << k;
        // Faces seen edge-on near the silhouette may lean either way (the thin knot
        // has many); the rest point inward.
        EXPECT_GT(inward, visible * 9 / 10) << "object " << k;
    }
}

}  // namespace
