/*
 * Loads tarni.dat through the start-up functions and compares the resulting global pictures, paths
 * and ball paths with the data set that was written. A test alters the set, writes it and calls
 * load_container(), which reads the pictures and then the point lists from the same data file and
 * turns a thrown problem into a message. The loaded pictures are global, so they have to be freed
 * between loads and after a test. The last test loads without that wrapper, where a problem ends
 * the process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "data/pictures.h"
#include "data/reader.h"
#include "data/tables.h"
#include "scenes/path.h"
#include "support/data_fixture.h"
#include "vpc/vpc.h"

using namespace tarni;
using tarni_test::data_set;

namespace {

// Loads the container as start-up does; returns the problem message or "".
std::string load_container() {
    // While this object lives, a data problem is thrown as data_error; without it the program
    // exits with status 1, as the last test shows. It must therefore exist before the first load
    // call.
    data_throw_scope throwing;
    try {
        // The pictures come before the point lists in tarni.dat and both functions read on through
        // data_file, so the order of these two calls is fixed.
        load_graphics();
        load_point_lists();
    } catch (const data_error& e) {
        // A throw leaves the shared reader in the middle of the file. It is given up here because
        // tests load again in the same process after a failure.
        reader_abandon(data_file);
        return e.what();
    }
    return "";
}

class Container : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = tarni_test::make_temp_dir("container");
        vpc::set_data_dir(dir);
        d = tarni_test::make_data_set();
    }
    // Runs after failed assertions too, and also when the test has already freed the pictures,
    // since a second call does no harm.
    void TearDown() override { free_pictures(); }
    // Names in omit are files to leave out of the directory; the return value is the directory
    // itself.
    std::string write(const std::vector<std::string>& omit = {}) {
        return tarni_test::write_data_set(d, dir, omit);
    }
    std::string dir;
    data_set d;
};

}  // namespace

TEST_F(Container, RoundTripPicturesAndPositions) {
    // Marks the centre pixel of the 3x3 picture and the last of its 768 palette bytes, so a
    // shifted or shortened read would show.
    d.sprites[5].pixels[4] = 0xAB;
    d.sprites[5].palette[767] = 63;
    write();
    // Stops the test on failure, because the lines below read through the picture pointers.
    ASSERT_EQ(load_container(), "");
    const sprite_picture& s5 = sprite_pictures[5];
    EXPECT_EQ(s5.width, 3);
    EXPECT_EQ(s5.height, 3);
    // The record holds only a size, a palette and pixels (4 + 768 + 9 bytes), so the position
    // comes from the program and not from the file.
    EXPECT_EQ(s5.x, 200);
    EXPECT_EQ(s5.y, 130);
    EXPECT_EQ(s5.jitter_x, 0);
    EXPECT_EQ(s5.pixels[4], 0xAB);
    EXPECT_EQ(0, std::memcmp(s5.pixels, d.sprites[5].pixels.data(), 9));
    EXPECT_EQ(0, std::memcmp(s5.palette, d.sprites[5].palette.data(), 768));
    // Each row is a sprite index followed by its expected x and y.
    const int expect_xy[][3] = {{0, 30, 30},  {1, 80, 120},   {2, 180, 50}, {3, 230, 50},
                                {4, 70, 100}, {6, 40, 40},    {7, 0, 0},    {20, 0, 0},
                                {28, 41, 46}, {29, 144, 117}, {30, 0, 0}};
    for (const auto& e : expect_xy) {
        EXPECT_EQ(sprite_pictures[e[0]].x, e[1]) << e[0];
        EXPECT_EQ(sprite_pictures[e[0]].y, e[2]) << e[0];
    }
    EXPECT_EQ(sprite_pictures[7].width, 320);
    EXPECT_EQ(sprite_pictures[30].width, 8);
    // The size fields are unsigned: 640 is stored as the bytes 0x80 0x02.
    EXPECT_EQ(large_pictures[3].width, 640);
    EXPECT_EQ(large_pictures[3].height, 480);
    EXPECT_EQ(0, std::memcmp(large_pictures[7].pixels, d.large[7].pixels.data(), 307200));
    EXPECT_EQ(0, std::memcmp(large_pictures[4].palette, d.large[4].palette.data(), 768));
    // The exploding picture carries 2,240 zero bytes after its 64,000 pixels.
    for (int i = 64000; i < 64000 + 2240; ++i) ASSERT_EQ(large_pictures[1].pixels[i], 0) << i;
    free_pictures();
    EXPECT_EQ(sprite_pictures[0].pixels, nullptr);
    EXPECT_EQ(large_pictures[1].pixels, nullptr);
    free_pictures();  // twice is harmless
}

TEST_F(Container, PointListsScaledAndStored) {
    using namespace tarni_test;
    // Keys are multiplied by a fixed-point factor in which 65536 is 1.0, so a key of 65536 comes
    // back as the factor itself: 45000 here, and 131072 gives twice that, 90000.
    d.lists[list_k0].keys[0] = {65536, -1, 131072};
    d.lists[list_j25].keys[1] = {65536, 65536, -65536};
    // Five keys instead of the usual four, so that last_path_count can be told apart from the
    // count of another path.
    d.lists[list_kt] = {5, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {65536, 1, -1}}};
    d.lists[list_d3].keys[2] = {-7, 8, 9};
    d.lists[list_fro] = {2, {{100, 200, 300}, {-1, -2, -3}}};  // never followed: 2 keys do
    write();
    // Index 2 is the first slot after the two keys of this list; the planted value shows whether
    // loading writes beyond the count.
    path_fro.key[2] = {5, 5, 5};
    ASSERT_EQ(load_container(), "");
    EXPECT_EQ(path_k0.count, 4);
    EXPECT_EQ(path_k0.key[0].x, 45000);
    EXPECT_EQ(path_k0.key[0].y, -1);  // fx_mul rounds toward minus infinity
    EXPECT_EQ(path_k0.key[0].z, 90000);
    EXPECT_EQ(path_j25.key[1].x, 90000);
    // A factor of 16: 16 * 65536 = 1,048,576, while x and z of the same list use 90000.
    EXPECT_EQ(path_j25.key[1].y, 1048576);
    EXPECT_EQ(path_j25.key[1].z, -90000);
    EXPECT_EQ(path_kt.key[4].x, 65536);
    // The y factor of this path is 128, so a stored 1 becomes 128 while x keeps its value.
    EXPECT_EQ(path_kt.key[4].y, 128);
    EXPECT_EQ(path_kt.key[4].z, -1);
    EXPECT_EQ(path_fro.key[0].x, 100);  // factors of 1.0 leave keys unchanged
    EXPECT_EQ(path_fro.key[1].z, -3);
    EXPECT_EQ(path_fro.key[2].x, 5);  // past the count: untouched
    EXPECT_EQ(last_path_count, 5);    // the count of path_kt, read last
    const ball_path& b = ball_paths[2];
    EXPECT_EQ(b.strength, 112896);
    EXPECT_EQ(b.x, 160);
    EXPECT_EQ(b.y, 100);
    EXPECT_EQ(b.keys.count, 4);
    EXPECT_EQ(b.keys.key[2].x, -7);  // ball keys are stored as read
    const int32_t strengths[5] = {435600, 147456, 112896, 360000, 82944};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ball_paths[i].strength, strengths[i]);
    EXPECT_EQ(spare_point_lists[0].count, 0);
}

// A count of 0 is stored but old keys are not cleared, so code using a list must go by its count
// and not by the key contents.
TEST_F(Container, EmptyListLeavesItsRecordUntouched) {
    write();
    path_fro.key[0] = {1, 2, 3};
    ASSERT_EQ(load_container(), "");
    EXPECT_EQ(path_fro.count, 0);
    EXPECT_EQ(path_fro.key[0].x, 1);
    EXPECT_EQ(path_fro.key[0].z, 3);
}

// Each kind of bad container: a damage applied to the valid set and the words the
// message must hold (file, record, problem).
struct bad_case {
    const char* name;
    // Gets the whole set, since the cases damage sprites, large pictures, point lists or the bytes
    // after the last record.
    std::function<void(data_set&)> damage;
    const char* message;
};

TEST_F(Container, BadContainersAreRejectedWithTheirRecord) {
    using namespace tarni_test;
    const bad_case cases[] = {
        {"sprite too small to blur",
         [](data_set& s) {
             // The picture cases supply exactly width * height pixels, here 6, so the file stays
             // readable and only the rule on size can fail.
             s.sprites[0] = {2, 3, s.sprites[0].palette, std::vector<uint8_t>(6)};
         },
         "tarni.dat: sprite picture 0: 2x3 does not suit its use as melting sprite"},
        {"sprite shaken off the right edge",
         [](data_set& s) {
             // One column too many: 230 + 86 + 4 = 320. The rows run from 50 - 5 = 45 to 50 + 2 +
             // 4 = 56.
             s.sprites[3] = {87, 3, s.sprites[3].palette, std::vector<uint8_t>(261)};
         },
         "tarni.dat: sprite picture 3: 87x3 at (230, 50) with its shake of -5..4 pixels spans "
         "columns 225..320 and rows 45..56, outside the 320x200 frame"},
        {"sprite shaken off the bottom",
         [](data_set& s) {
             // One row too many: 130 + 66 + 4 = 200, and the last row of the frame is 199.
             s.sprites[5] = {3, 67, s.sprites[5].palette, std::vector<uint8_t>(201)};
         },
         "sprite picture 5: 3x67 at (200, 130)"},
        {"plasma sprite too large",
         [](data_set& s) {
             s.sprites[29] = {200, 3, s.sprites[29].palette, std::vector<uint8_t>(600)};
         },
         "sprite picture 29: 200x3 at (144, 117)"},
        {"first logo too tall",
         [](data_set& s) {
             s.sprites[7] = {320, 201, s.sprites[7].palette, std::vector<uint8_t>(64320)};
         },
         "sprite picture 7: 320x201 does not suit its use as first logo (rows of 320, height 2 "
         "to 200): the height must be 2 to 200"},
        {"first logo not 320 wide",
         [](data_set& s) {
             s.sprites[7] = {319, 2, s.sprites[7].palette, std::vector<uint8_t>(638)};
         },
         "the width must be 320"},
        {"credit wider than the screen",
         [](data_set& s) {
             s.sprites[15] = {641, 1, s.sprites[15].palette, std::vector<uint8_t>(641)};
         },
         "sprite picture 15: 641x1 does not suit its use as credit"},
        {"closing picture wider than the screen",
         [](data_set& s) {
             s.sprites[30] = {700, 1, s.sprites[30].palette, std::vector<uint8_t>(700)};
         },
         "sprite picture 30: 700x1"},
        {"second logo too short",
         [](data_set& s) {
             s.large[2] = {320, 32, s.large[2].palette, std::vector<uint8_t>(10240)};
         },
         "large picture 2: 320x32 does not suit its use as second logo"},
        {"still not 640x480",
         [](data_set& s) {
             s.large[5] = {640, 479, s.large[5].palette, std::vector<uint8_t>(306560)};
         },
         "large picture 5: 640x479"},
        {"texture not 256x256",
         [](data_set& s) {
             s.large[6] = {256, 255, s.large[6].palette, std::vector<uint8_t>(65280)};
         },
         "large picture 6: 256x255"},
        {"explosion picture not a frame",
         [](data_set& s) {
             // Swapped sides give the same 64,000 pixels as 320x200, so a check of the pixel count
             // alone would miss this.
             s.large[1] = {200, 320, s.large[1].palette, std::vector<uint8_t>(64000)};
         },
         "large picture 1: 200x320"},
        {"path over 100 keys",
         [](data_set& s) {
             s.lists[list_k1] = {101, std::vector<key_data>(101, {0, 0, 0})};
         },
         "tarni.dat: point list k1.dat: 101 keys; a point list holds at most 100"},
        {"unused list over 100 keys",
         [](data_set& s) {
             s.lists[list_p1] = {1000, std::vector<key_data>(1000, {0, 0, 0})};
         },
         "point list p1.dat: 1000 keys"},
        {"followed path too short",
         [](data_set& s) {
             s.lists[list_j25] = {3, std::vector<key_data>(3, {0, 0, 0})};
         },
         "point list j25.pth: 3 keys; a path that is followed needs at least 4"},
        {"ball path too short",
         [](data_set& s) {
             // Labels of ball lists count from 1 and balls from 0, so d4.dat is reported as ball
             // 3.
             s.lists[list_d4] = {0, {}};
         },
         "point list d4.dat (ball 3): 0 keys"},
        {"negative count",
         [](data_set& s) {
             s.lists[list_p0] = {-1, {}};
         },
         "point list p0.dat: key count -1 is negative"},
        {"count larger than the keys present",
         [](data_set& s) {
             // This has to be the last list: in an earlier one the missing keys would be filled
             // from the records that follow, and the file would not end at this point.
             s.lists[list_p1] = {5, std::vector<key_data>(2, {0, 0, 0})};
         },
         "point list p1.dat: file ends at byte"},
        {"bytes after the last record", [](data_set& s) { s.dat_trailer.assign(7, 0); },
         "tarni.dat: 7 bytes follow the last record (point list p1.dat)"},
    };
    for (const bad_case& c : cases) {
        d = tarni_test::make_data_set();
        c.damage(d);
        write();
        const std::string message = load_container();
        EXPECT_NE(message.find(c.message), std::string::npos)
            << c.name << ": got \"" << message << "\"";
        // A failure in a late record leaves the pictures before it loaded, so they are freed
        // before the next case loads again.
        free_pictures();
    }
}

TEST_F(Container, ShortAndMissingFiles) {
    const std::string path = write() + "/tarni.dat";
    const size_t full = tarni_test::dat_size(d);
    // A file length to cut to, and words the message must then contain. A length of 3 leaves half
    // of the two-byte height, and 7 * 781 + 772 + 10 leaves 10 of the logo's 640 pixels.
    struct cut {
        size_t size;
        const char* message;
    };
    // Offsets: sprites 0-6 are 772 + 9 bytes each, the logo 772 + 640.
    const cut cuts[] = {
        {0, "tarni.dat: sprite picture 0: file ends at byte 0 inside its width"},
        {3, "sprite picture 0: file ends at byte 3 inside its height"},
        {100, "sprite picture 0: file ends at byte 100 inside its palette"},
        {7 * 781 + 772 + 10, "sprite picture 7: file ends at byte"},
        {full - 1, "point list p1.dat: file ends at byte"},
    };
    for (const cut& c : cuts) {
        // The lengths grow from case to case, so the file must be whole again before each cut.
        write();
        tarni_test::truncate_file(path, c.size);
        const std::string message = load_container();
        EXPECT_NE(message.find(c.message), std::string::npos)
            << c.size << ": got \"" << message << "\"";
        free_pictures();
    }
    write({"tarni.dat"});
    const std::string message = load_container();
    EXPECT_NE(message.find("tarni.dat: cannot open " + path), std::string::npos) << message;
}

TEST_F(Container, ProblemOutsideACheckEndsTheProgramNamingTheRecord) {
    d.sprites[12] = {8, 2, d.sprites[12].palette, std::vector<uint8_t>(16)};
    const std::string path = write() + "/tarni.dat";
    // Cut 5 bytes into the pixels of sprite picture 12: sprites 0-6 hold 772 + 9 bytes,
    // the logo 772 + 640, credits 8-11 772 + 16.
    const size_t start_12 = 7 * 781 + 1412 + 4 * 788;
    tarni_test::truncate_file(path, start_12 + 772 + 5);
    // Runs in a child process, as the load is expected to end it. Should load_graphics() return,
    // exit(0) gives a status other than the expected 1 and the test fails.
    EXPECT_EXIT(
        {
            load_graphics();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "tarni: tarni.dat: sprite picture 12: file ends at byte");
}
