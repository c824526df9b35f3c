/*
 * Writes data sets to a scratch directory, valid or with chosen damage, and compares what the data
 * checks report with the expected wording. A fixture test changes the set in memory, calls write()
 * and only then runs a check, because the checks read the files from the data directory chosen in
 * SetUp. object_file_problem() looks at tarni.3d alone and returns an empty string when it finds
 * nothing, while run_check() goes through the whole set and yields a status and printed text. The
 * DataRules test passes plain numbers and labels to the rule functions and needs no fixture.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "data/checks.h"
#include "data/pictures.h"
#include "support/data_fixture.h"
#include "vpc/vpc.h"

using namespace tarni;
using tarni_test::data_set;
using tarni_test::key_data;
using tarni_test::object_data;

namespace {

class DataChecks : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = tarni_test::make_temp_dir("checks");
        vpc::set_data_dir(dir);
        d = tarni_test::make_data_set();
    }
    // Writes the current state of d over the files of the previous call and returns the directory,
    // so calling it again undoes a truncation or appended bytes.
    std::string write() { return tarni_test::write_data_set(d, dir); }
    // Runs the --check-data entry point; returns its status and stores its output.
    int run_check() {
        ::testing::internal::CaptureStdout();
        // The status is kept in a local because the capture must be ended before returning;
        // googletest allows only one stdout capture at a time.
        const int status = check_data_set();
        output = ::testing::internal::GetCapturedStdout();
        return status;
    }
    std::string dir;
    data_set d;
    std::string output;
};

struct object_case {
    const char* name;
    std::function<void(object_data&)> damage;
    const char* message;
};

}  // namespace

TEST_F(DataChecks, ValidObjectFilePasses) {
    write();
    std::string report;
    EXPECT_EQ(object_file_problem(&report), "");
    EXPECT_NE(report.find("tarni.3d: object 3: 4 vertices, 4 faces, 3 texture coordinates, 4 "
                          "face-texture records: OK"),
              std::string::npos)
        << report;
}

// The damage goes to object 2 of an otherwise valid set, so a message naming object 2 also shows
// that the right record is blamed.
TEST_F(DataChecks, BadObjectFilesAreRejected) {
    const object_case cases[] = {
        {"vertex count over capacity", [](object_data& o) { o.vertex_count = 2001; },
         "tarni.3d: object 2: vertex count 2001 is outside 0..2000"},
        {"negative face count", [](object_data& o) { o.face_count = -1; },
         "object 2: face count -1 is outside 0..4000"},
        {"texture count over capacity", [](object_data& o) { o.tex_count = 4001; },
         "texture-coordinate count 4001 is outside 0..4000"},
        {"fewer face-texture records than faces", [](object_data& o) { o.face_tex.pop_back(); },
         "face-texture count 3 is outside 4..4000"},
        {"vertex index past the vertices", [](object_data& o) { o.faces[1].y = 4; },
         "object 2: face 1 uses vertex 4; the object has 4 vertices"},
        {"negative vertex index", [](object_data& o) { o.faces[3].z = -1; },
         "face 3 uses vertex -1"},
        {"texture index past the coordinates", [](object_data& o) { o.face_tex[2].x = 3; },
         "object 2: face-texture record 2 uses texture coordinate 3; the object has 3"},
        // 294^2 + 2 * 293^2 = 258,134: radius 508.07.
        {"vertex that can reach the viewer",
         [](object_data& o) {
             // No coordinate passes 507 here, so a test of single axes would accept it; the
             // squared distance exceeds 507.75^2 = 257,810.06.
             o.vertices[2] = {294, -293, 293};
         },
         "object 2: vertex 2 (294, -293, 293) lies 507.75 or more units from the centre"},
        {"coordinate beyond 507",
         [](object_data& o) {
             o.vertices[1] = {0, 508, 0};
         },
         "object 2: vertex 1 (0, 508, 0) lies 507.75 or more units"},
    };
    for (const object_case& c : cases) {
        // A fresh set for each case, or the damage of earlier cases would still be present and
        // could be reported first.
        d = tarni_test::make_data_set();
        c.damage(d.objects[2]);
        write();
        const std::string problem = object_file_problem();
        EXPECT_NE(problem.find(c.message), std::string::npos) << c.name << ": " << problem;
    }
    // What the show can draw passes: radius 507 on an axis, 507.49 on a diagonal
    // (3 * 293^2 = 257,547), 507.70 (507^2 + 26^2 + 6^2 = 257,761).
    const key_data drawable[] = {{507, 0, 0}, {-293, 293, -293}, {0, 0, -507}, {507, -26, 6}};
    // These lie just inside the limit: the largest square sum, 257,761, is still below 257,810.06.
    // The negative values show that direction does not matter.
    for (const key_data& v : drawable) {
        d = tarni_test::make_data_set();
        d.objects[1].vertices[0] = v;
        write();
        EXPECT_EQ(object_file_problem(), "") << v.x << " " << v.y << " " << v.z;
    }
}

TEST_F(DataChecks, ShortLongAndMissingObjectFiles) {
    const std::string path = write() + "/tarni.3d";
    tarni_test::append_bytes(path, 3);
    EXPECT_NE(object_file_problem().find("tarni.3d: 3 bytes follow the last record (object 3)"),
              std::string::npos);
    write();
    // An object record takes 198,360 bytes, so this cut falls 100 bytes into the third record,
    // object 2.
    tarni_test::truncate_file(path, 198360 * 2 + 100);
    EXPECT_NE(object_file_problem().find("tarni.3d: object 2: file ends at byte"),
              std::string::npos)
        << object_file_problem();
    // The file now ends at 396,820 bytes and must be whole again before it can be cut near its
    // end.
    write();
    // One byte short of four full records: 793,440 - 1 = 793,439, the position the message must
    // give.
    tarni_test::truncate_file(path, 198360 * 4 - 1);
    EXPECT_NE(object_file_problem().find("object 3: file ends at byte 793439 inside its surface "
                                         "texture"),
              std::string::npos)
        << object_file_problem();
    // The list names files to leave out. The tarni.3d from the step before must be gone as well
    // for the open to fail.
    tarni_test::write_data_set(d, dir, {"tarni.3d"});
    EXPECT_NE(object_file_problem().find("tarni.3d: cannot open"), std::string::npos);
    // check_object_file() ends the process instead of returning the problem, so it runs in a death
    // test's child process.
    EXPECT_EXIT(check_object_file(), ::testing::ExitedWithCode(1), "tarni: tarni.3d: cannot open");
}

TEST_F(DataChecks, CheckDataSetReportsEveryRecord) {
    write();
    EXPECT_EQ(run_check(), 0);
    const char* lines[] = {
        "tarni.dat: sprite picture 0: 3x3: OK\n",
        "tarni.dat: sprite picture 7: 320x2: OK\n",
        "tarni.dat: large picture 3: 640x480: OK\n",
        "tarni.dat: sprite picture 30: 8x2: OK\n",
        "tarni.dat: point list j25.pth: 4 keys: OK\n",
        "tarni.dat: point list d5.dat (ball 4): 4 keys: OK\n",
        "tarni.dat: point list p1.dat: 0 keys: OK\n",
        "tarni.ofs: offset map: 64000 offsets: OK\n",
        "tarni.gen: lookup table: 65536 bytes: OK\n",
        "tarni.3d: object 0: 4 vertices",
        "all data files OK\n",
    };
    // Each search starts at the beginning of the output, so this proves presence, not order.
    for (const char* l : lines) EXPECT_NE(output.find(l), std::string::npos) << l << output;
    EXPECT_EQ(sprite_pictures[0].pixels, nullptr);  // freed again
}

// Five records break a rule about size or content, but their stored lengths agree with their
// headers, so the reader can still find the next record. The count of 5 in the summary is one per
// damaged record.
TEST_F(DataChecks, CheckDataSetGoesOnPastSizeProblems) {
    // With the shake of up to 4 pixels the last column is 230 + 99 + 4 = 333, past 319. The 300
    // pixels match 100x3, which keeps sprite 4 readable.
    d.sprites[3] = {100, 3, d.sprites[3].palette, std::vector<uint8_t>(300)};
    d.large[4] = {255, 255, d.large[4].palette, std::vector<uint8_t>(255 * 255)};
    d.lists[tarni_test::list_k0] = {2, std::vector<key_data>(2, {0, 0, 0})};
    d.lookup.resize(10);
    d.objects[0].faces[0].x = 9;
    write();
    EXPECT_EQ(run_check(), 1);
    const char* lines[] = {
        "tarni.dat: sprite picture 3: 100x3: 100x3 at (230, 50) with its shake",
        "tarni.dat: sprite picture 4: 3x3: OK\n",
        "tarni.dat: large picture 4: 255x255: 255x255 does not suit its use as metaball texture",
        "tarni.dat: large picture 5: 640x480: OK\n",
        "tarni.dat: point list k0.dat: 2 keys: 2 keys; a path that is followed needs at least 4",
        "tarni.dat: point list p1.dat: 0 keys: OK\n",
        "tarni.ofs: offset map: 64000 offsets: OK\n",
        "tarni.gen: lookup table: the file holds 10 bytes",
        "tarni.3d: object 0: face 0 uses vertex 9",
        "5 problems found\n",
    };
    for (const char* l : lines) EXPECT_NE(output.find(l), std::string::npos) << l << "\n" << output;
}

TEST_F(DataChecks, CheckDataSetStopsAFileAtItsFirstBrokenRecord) {
    const std::string path = write() + "/tarni.dat";
    // The width and height take 4 bytes and the palette the next 768, so byte 100 lies inside the
    // palette of the first record.
    tarni_test::truncate_file(path, 100);
    EXPECT_EQ(run_check(), 1);
    EXPECT_NE(output.find("tarni.dat: sprite picture 0: file ends at byte 100 inside its palette"),
              std::string::npos)
        << output;
    // Once a record is cut short there is no start for the next one, so nothing may be printed for
    // later sprites. The search text also matches sprites 10 to 19.
    EXPECT_EQ(output.find("sprite picture 1"), std::string::npos) << output;
    EXPECT_NE(output.find("tarni.gen: lookup table: 65536 bytes: OK"), std::string::npos);
    EXPECT_NE(output.find("1 problem found\n"), std::string::npos) << output;
}

TEST(DataRules, PictureAndListRules) {
    EXPECT_EQ(sprite_picture_problem(0, 3, 3, 30, 30), "");
    // The shake adds up to 4 pixels: 30 + 286 - 1 + 4 = 319 and 30 + 166 - 1 + 4 = 199. One more
    // in either direction, as in the next two checks, leaves the 320x200 frame.
    EXPECT_EQ(sprite_picture_problem(0, 286, 166, 30, 30), "");  // right edge 319, bottom 199
    EXPECT_NE(sprite_picture_problem(0, 287, 166, 30, 30), "");
    EXPECT_NE(sprite_picture_problem(0, 286, 167, 30, 30), "");
    EXPECT_NE(sprite_picture_problem(1, 3, 3, 4, 120), "");  // column -1 at jitter -5
    EXPECT_EQ(sprite_picture_problem(1, 3, 3, 5, 5), "");
    // Sprite 20 is not held to the 320x200 frame: 640 columns and 300 rows pass, and so does an
    // empty picture.
    EXPECT_EQ(sprite_picture_problem(20, 640, 300, 0, 0), "");
    EXPECT_EQ(sprite_picture_problem(20, 0, 0, 0, 0), "");
    EXPECT_EQ(sprite_picture_problem(7, 320, 200, 0, 0), "");
    EXPECT_NE(sprite_picture_problem(7, 320, 1, 0, 0), "");
    // The second logo has no upper height limit within its 16-bit size field, unlike large picture
    // 0, which stops at 200 rows.
    EXPECT_EQ(large_picture_problem(2, 320, 65535), "");
    EXPECT_EQ(large_picture_problem(0, 320, 200), "");
    EXPECT_NE(large_picture_problem(0, 320, 201), "");
    // The flag says whether the list is followed: that adds a minimum of 4 keys, while the maximum
    // of 100 holds either way.
    EXPECT_EQ(point_list_problem(100, true), "");
    EXPECT_EQ(point_list_problem(4, true), "");
    EXPECT_EQ(point_list_problem(0, false), "");
    EXPECT_NE(point_list_problem(101, false), "");
    EXPECT_NE(point_list_problem(3, true), "");
    // Only fro.pth, p0.dat and p1.dat are never followed by a part.
    for (const char* label : {"j25.pth", "k0.dat", "k1.dat", "kt.dat", "d1.dat", "d5.dat"}) {
        EXPECT_TRUE(point_list_followed(label)) << label;
        // This overload takes the label and works out for itself whether the minimum applies, so 3
        // keys must fail for these names.
        EXPECT_NE(point_list_problem(label, 3), "") << label;
    }
    for (const char* label : {"fro.pth", "p0.dat", "p1.dat"}) {
        EXPECT_FALSE(point_list_followed(label)) << label;
        EXPECT_EQ(point_list_problem(label, 0), "") << label;
        EXPECT_NE(point_list_problem(label, 101), "") << label;
    }
}
