/*
 * Checks the computed tables, the credit layout and the two table file loaders against numbers
 * worked out by hand. The computing tests call a builder and then read the global it filled, so
 * whatever the builder starts from, such as rand_state or the sprite heights, is set first. The
 * file tests edit an in-memory data set, write it to a temporary directory and load it back
 * through problem_of, which turns a thrown data_error into text to compare. Two tests put their
 * changed globals back for whatever runs next.
 */
#include <gtest/gtest.h>

#include <string>

#include "data/pictures.h"
#include "data/reader.h"
#include "data/tables.h"
#include "show/state.h"
#include "support/data_fixture.h"
#include "vpc/vpc.h"

using namespace tarni;

namespace {

// Rows are y and columns x, both offset by 128, so each must lie in -128..127; (0, 0) is entry 128
// * 256 + 128 = 32896.
uint8_t angle_at(int y, int x) {
    return angle_table[(y + 128) * 256 + (x + 128)];
}

// One step of the generator, wrapping modulo 2^32 because the type is unsigned. From 1 it gives
// 1103527590, whose upper half is 16838.
uint32_t next_state(uint32_t s) {
    return s * 1103515245u + 12345u;
}

// Returns "" when load finishes and the message when it throws data_error; other exceptions pass
// through to the test framework.
std::string problem_of(void (*load)()) {
    data_throw_scope throwing;
    try {
        load();
    } catch (const data_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(AngleTable, HalfTurnIs256UnitsAndWraps) {
    allocate_buffers();
    build_angle_table();
    EXPECT_EQ(angle_at(0, 0), 0);
    EXPECT_EQ(angle_at(0, -1), 0);  // pi gives 256, low byte 0
    EXPECT_EQ(angle_at(0, 1), 0);
    EXPECT_EQ(angle_at(1, 0), 128);
    EXPECT_EQ(angle_at(-1, 0), 128);  // -128 as a byte
    EXPECT_EQ(angle_at(1, 1), 64);
    EXPECT_EQ(angle_at(-1, -1), 64);    // -192
    EXPECT_EQ(angle_at(-1, 1), 192);    // -64
    EXPECT_EQ(angle_at(-1, -128), 1);   // just short of -pi: -255.36 truncates to -255
    EXPECT_EQ(angle_at(1, -128), 255);  // 255.36 truncates to 255
    EXPECT_EQ(angle_at(1, 127), 0);     // 0.64 truncates to 0
    EXPECT_EQ(angle_at(-1, 127), 0);    // -0.64 truncates toward zero to 0
    EXPECT_EQ(angle_at(3, 127), 1);     // 1.92
    free_buffers();
}

TEST(SineTables, ExtremesAndTruncation) {
    build_sine_tables();
    EXPECT_EQ(sin_table_16k[0], 0);
    // 32768 is one more than a signed 16-bit integer can hold, so the entries need a wider type.
    EXPECT_EQ(cos_table_16k[0], 32768);
    EXPECT_EQ(sin_table_16k[4096], 32768);
    EXPECT_EQ(cos_table_16k[8192], -32768);
    EXPECT_EQ(sin_table_16k[12288], -32768);
    EXPECT_EQ(sin_table_16k[1], 12);        // 12.566
    EXPECT_EQ(sin_table_16k[8193], -12);    // -12.566 truncates toward zero
    EXPECT_EQ(cos_table_16k[4096], 0);      // 2e-12 truncates to 0
    EXPECT_EQ(sin_table_16k[2048], 23170);  // 23170.475
    EXPECT_EQ(sin_table_256[64], 128);
    EXPECT_EQ(cos_table_256[128], -128);
    EXPECT_EQ(sin_table_256[32], 90);  // 90.51
    EXPECT_EQ(sin_table_256[160], -90);
    EXPECT_EQ(cos_table_256[0], 128);
    EXPECT_EQ(sin_table_256[1], 3);  // 3.14
}

// The pairs fit v / 4 below 128 and (255 - v) / 4 from 128 on: 200 gives 55 / 4 = 13.
TEST(LookupTable, FoldRisesAndFalls) {
    const uint8_t in[] = {0, 3, 4, 127, 128, 0x80, 200, 251, 252, 0xFF};
    const uint8_t out[] = {0, 0, 1, 31, 31, 31, 13, 1, 0, 0};
    for (size_t i = 0; i < sizeof in; ++i) lookup_table[i] = in[i];
    fold_lookup_table();
    for (size_t i = 0; i < sizeof in; ++i) EXPECT_EQ(lookup_table[i], out[i]) << int(in[i]);
}

TEST(ParticleField, FirstCellTakesTheFirstTwoRandomValues) {
    // The low 11 bits minus 1024 make a velocity: 16838 & 0x7FF is 454, so vx is -570, and 5758
    // gives 1662 - 1024 = 638.
    rand_state = 1;
    build_particle_field();
    // The generator's first values are 16838 and 5758.
    EXPECT_EQ(particle_field[0].vx, (16838 & 0x7FF) - 1024);
    EXPECT_EQ(particle_field[0].vy, (5758 & 0x7FF) - 1024);
    EXPECT_EQ(particle_field[0].x, 0);
    EXPECT_EQ(particle_field[0].y, 0);
    EXPECT_EQ(particle_field[0].alive, 1);
    // Cells run by column, then row.
    EXPECT_EQ(particle_field[1].x, 0);
    // The cell index is column * 200 + row, with 64 position units to a cell.
    EXPECT_EQ(particle_field[1].y, 64);
    EXPECT_EQ(particle_field[200].x, 64);
    EXPECT_EQ(particle_field[200].y, 0);
    EXPECT_EQ(particle_field[63999].x, 319 * 64);
    EXPECT_EQ(particle_field[63999].y, 199 * 64);
    for (const particle_cell& p : particle_field) {
        ASSERT_NE(p.vx, 0);
        ASSERT_NE(p.vy, 0);
        ASSERT_GE(p.vx, -1024);
        ASSERT_LE(p.vx, 1023);
        ASSERT_GE(p.vy, -1024);
        ASSERT_LE(p.vy, 1023);
    }
}

TEST(ParticleField, ZeroVelocityDrawsBothAgain) {
    // Find a generator state whose next value gives vx = 0.
    uint32_t s = 1;
    while (((next_state(s) >> 16) & 0x7FF) != 1024) s = next_state(s);
    // The first two values go to the rejected pair, so cell 0 must end up with the third and
    // fourth.
    const uint32_t third = next_state(next_state(next_state(s)));
    const uint32_t fourth = next_state(third);
    rand_state = s;
    build_particle_field();
    EXPECT_EQ(particle_field[0].vx, int32_t((third >> 16) & 0x7FF) - 1024);
    EXPECT_EQ(particle_field[0].vy, int32_t((fourth >> 16) & 0x7FF) - 1024);
    rand_state = 1;
}

TEST(CreditLayout, ColumnBelowTheScreenWithGaps) {
    // Heights 10 to 29 all differ, so a wrong picture order shows. The expected sums add 5 after
    // each picture and a further 30 before pictures 10 and 16.
    for (int i = 0; i < 20; ++i) sprite_pictures[8 + i].height = 10 + i;
    layout_credit_pictures();
    EXPECT_EQ(sprite_pictures[8].y, 480);
    EXPECT_EQ(sprite_pictures[9].y, 480 + 10 + 5);
    EXPECT_EQ(sprite_pictures[10].y, 480 + 21 + 10 + 30);
    EXPECT_EQ(sprite_pictures[15].y, 480 + (10 + 11 + 12 + 13 + 14 + 15 + 16) + 35 + 30);
    EXPECT_EQ(sprite_pictures[16].y, 480 + 108 + 40 + 60);
    EXPECT_EQ(sprite_pictures[27].y, 480 + (390 - 29) + 95 + 60);
    EXPECT_EQ(sprite_pictures[30].y, 390 + 1085);
    for (int i = 0; i < 20; ++i) sprite_pictures[8 + i].height = 0;
}

// d exists in memory only until a test calls write_data_set, so edits must come before that call.
class TableFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = tarni_test::make_temp_dir("tables");
        vpc::set_data_dir(dir);
        d = tarni_test::make_data_set();
    }
    std::string dir;
    tarni_test::data_set d;
};

TEST_F(TableFiles, OffsetMapIsLittleEndian) {
    // Entry i is bytes 2i and 2i + 1, low byte first: bytes 10 and 11 make entry 5.
    d.offsets[10] = 0x34;
    d.offsets[11] = 0x12;
    d.offsets[127998] = 0xFF;
    d.offsets[127999] = 0xFF;
    tarni_test::write_data_set(d, dir);
    ASSERT_EQ(problem_of(load_offset_map), "");
    EXPECT_EQ(offset_map[0], 0);
    EXPECT_EQ(offset_map[1], 1);
    EXPECT_EQ(offset_map[5], 0x1234);
    EXPECT_EQ(offset_map[300], 300);
    EXPECT_EQ(offset_map[63999], 65535);
}

TEST_F(TableFiles, LookupTableAsIs) {
    // Folding would turn 0x9C into 24, so reading it back shows that the loader leaves the bytes
    // alone.
    d.lookup[65535] = 0x9C;
    tarni_test::write_data_set(d, dir);
    ASSERT_EQ(problem_of(load_lookup_table), "");
    EXPECT_EQ(lookup_table[0], d.lookup[0]);
    EXPECT_EQ(lookup_table[4660], d.lookup[4660]);
    EXPECT_EQ(lookup_table[65535], 0x9C);
}

TEST_F(TableFiles, WrongSizesAndMissingFiles) {
    struct bad {
        size_t size;  // 0 means the file is absent
        const char* file;
        void (*load)();
        const char* message;
    };
    const bad cases[] = {
        {127999, "tarni.ofs", load_offset_map,
         "tarni.ofs: offset map: the file holds 127999 bytes; offset map is exactly 128000 bytes"},
        {128001, "tarni.ofs", load_offset_map, "the file holds 128001 bytes"},
        {1, "tarni.gen", load_lookup_table,
         "tarni.gen: lookup table: the file holds 1 bytes; lookup table is exactly 65536 bytes"},
        {70000, "tarni.gen", load_lookup_table, "the file holds 70000 bytes"},
        {0, "tarni.ofs", load_offset_map, "tarni.ofs: cannot open"},
        {0, "tarni.gen", load_lookup_table, "tarni.gen: cannot open"},
    };
    for (const bad& c : cases) {
        tarni_test::data_set s = d;
        if (c.size > 0) {
            std::vector<uint8_t>& bytes = std::string(c.file) == "tarni.ofs" ? s.offsets : s.lookup;
            bytes.resize(c.size);
            tarni_test::write_data_set(s, dir);
        } else {
            // Cases share dir, so an earlier copy of the file must be gone for "cannot open" to
            // appear.
            tarni_test::write_data_set(s, dir, {c.file});
        }
        const std::string message = problem_of(c.load);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.file << ": " << message;
    }
}
