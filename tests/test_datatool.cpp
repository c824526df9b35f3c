// tarni-data: unpack and pack round trips, and what pack refuses.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "datatool.h"
#include "output/crc32.h"
#include "png_io.h"
#include "support/data_fixture.h"
#include "support/xm_fixture.h"
#include "text_io.h"

namespace fs = std::filesystem;
using tarni_test::data_set;

namespace {

// The four files that a data set must have. The module tarni.XM is optional and is left out here,
// so tests that use one compare it themselves.
const char* const data_files[] = {"tarni.dat", "tarni.3d", "tarni.ofs", "tarni.gen"};

// A failed read is recorded with EXPECT and the caller goes on with whatever b holds. ASSERT
// cannot be used here, because it returns without a value and so needs a void function.
std::vector<uint8_t> bytes_of(const std::string& path) {
    std::vector<uint8_t> b;
    EXPECT_EQ(datatool::read_binary_file(path, b), "") << path;
    return b;
}

// Puts each problem on its own line, ending in a newline, and gives "" when there are none. Tests
// that compare the whole string therefore also check that there is just one problem.
std::string joined(const datatool::report& r) {
    std::string s;
    for (const std::string& p : r.problems) s += p + "\n";
    return s;
}

// Unpacks src into out and packs it into back; both must succeed.
void round_trip(const std::string& src, const std::string& out, const std::string& back) {
    // One report serves both calls, so the check on warnings below covers unpack as well as pack.
    // An ASSERT in here leaves this helper only; the calling test carries on after it.
    datatool::report r;
    ASSERT_EQ(datatool::unpack(src, out, false, r), 0) << joined(r);
    ASSERT_EQ(datatool::pack(out, back, r), 0) << joined(r);
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    // The comparison sits inside EXPECT_TRUE so that a mismatch prints the file name rather than
    // the contents of two large vectors.
    for (const char* f : data_files) {
        EXPECT_TRUE(bytes_of(src + "/" + f) == bytes_of(back + "/" + f)) << f << " differs";
    }
}

// The small set, with the bytes a careless unpack would lose: palette bytes above
// 63, a picture with no pixels, texture coordinates' ignored third values, a
// texture coordinate no face uses, a face-texture record beyond the faces, and
// the bytes the show skips in the object blocks.
data_set awkward_set() {
    // Each change below plants something that PNG, OBJ or JSON files cannot carry by themselves,
    // so a byte-identical round trip proves that it was kept elsewhere.
    // HandMadeSetRoundTripIsByteIdentical looks up several of these values in the manifest, so
    // change them together.
    data_set d = tarni_test::make_data_set();
    d.sprites[3].palette[10] = 200;
    d.sprites[3].palette[767] = 64;
    d.large[2].palette[0] = 255;
    // A width of 0 with a height of 5 needs no pixels, yet the height still has to come back. The
    // manifest keeps the pair as [0,5].
    d.sprites[8].width = 0;
    d.sprites[8].height = 5;
    d.sprites[8].pixels.clear();
    tarni_test::object_data& o = d.objects[0];
    // Faces use u and v, so the third numbers are free to be odd: small, negative and large. The
    // fourth coordinate is one that no face refers to, and it must not be dropped as unused.
    o.tex_coords = {{0, 0, 77}, {255, 0, -1}, {0, 255, 123456}, {17, 18, 19}};
    // Object 0 has four faces, so this fifth face-texture record has no face to belong to and must
    // be carried separately.
    o.face_tex.push_back({3, 2, 1});
    o.vertices[1] = {-40, 0, -7};
    // The tunnel texture within the indices its shading shows, as a data set should be
    // (pack warns otherwise).
    for (uint8_t& v : d.large[6].pixels) v &= 127;
    return d;
}

// Puts nonzero bytes into the two skipped gaps of object 0 (4 vertices, 4 faces,
// 4 texture coordinates, 5 face-texture records) and a byte above 63 into its palette.
void fill_gaps(const std::string& path) {
    // The offsets below are counted from object 0's sizes in awkward_set. Adding a vertex, face,
    // texture coordinate or face-texture record there moves both gaps, and these sums have to
    // follow.
    std::vector<uint8_t> b = bytes_of(path);
    // The small parts come to 8 + 48 + 48 + 4 + 48 + 4 + 60 = 220 bytes, and one 65536-byte map
    // follows, so the first gap starts at byte 65756.
    const size_t gap1 = 8 + 12 * 4 + 12 * 4 + 4 + 12 * 4 + 4 + 12 * 5 + 65536;
    for (size_t i = 0; i < 778; ++i) b[gap1 + i] = uint8_t(i * 7 + 1);
    // The second gap comes after the 778 skipped bytes and another 65536-byte map, at byte 132070.
    // Its 10 bytes run from 0xF0 to 0xF9, which is the hex text the round-trip test expects in the
    // manifest, and the palette starts right behind them.
    const size_t gap2 = gap1 + 778 + 65536;
    for (size_t i = 0; i < 10; ++i) b[gap2 + i] = uint8_t(0xF0 + i);
    b[gap2 + 10 + 3] = 200;  // object 0's palette, entry 1 red: a byte the DAC cuts to 8
    ASSERT_EQ(datatool::write_binary_file(path, b), "");
}

// Gives each test its own directory tree. SetUp writes the awkward set to src and then patches the
// gaps into the finished tarni.3d, in that order, since fill_gaps edits the file in place. Tests
// put their output beside src under root, and TearDown removes the lot.
class DataTool : public ::testing::Test {
  protected:
    void SetUp() override {
        root = tarni_test::make_temp_dir("datatool");
        src = root + "/src";
        tarni_test::write_data_set(awkward_set(), src);
        fill_gaps(src + "/tarni.3d");
    }
    void TearDown() override { fs::remove_all(root); }
    std::string root, src;
};

}  // namespace

TEST(DataToolDefaultSet, RoundTripIsByteIdentical) {
    const std::string data = std::string(TARNI_BINARY_DIR) + "/data";
    // The default set is made by the build and may not exist yet; its absence skips the test
    // instead of failing it.
    if (!fs::exists(data + "/tarni.dat")) GTEST_SKIP() << "no default data set in " << data;
    const std::string root = tarni_test::make_temp_dir("datatool_default");
    round_trip(data, root + "/out", root + "/back");
    // The module is compared only when the default set has one, because a data set without it is
    // complete too.
    if (fs::exists(data + "/tarni.XM")) {
        EXPECT_TRUE(bytes_of(data + "/tarni.XM") == bytes_of(root + "/back/tarni.XM"));
    }
    fs::remove_all(root);
}

TEST_F(DataTool, HandMadeSetRoundTripIsByteIdentical) {
    round_trip(src, root + "/out", root + "/back");
    // No module in the set: the manifest lists none and pack writes none.
    EXPECT_FALSE(fs::exists(root + "/out/tarni.XM"));
    EXPECT_FALSE(fs::exists(root + "/back/tarni.XM"));
    // What the files cannot hold is in the manifest.
    std::string text;
    ASSERT_EQ(datatool::read_text_file(root + "/out/manifest.json", text), "");
    // Records are looked up by position: 3 and 8 are sprite pictures 3 and 8, and 51 is object 0.
    // Reordering the records would break these indices.
    const nlohmann::json m = nlohmann::json::parse(text);
    // Pairs are a byte index into the 768-byte palette and the stored value. Byte 10 is entry 3
    // green, and byte 767 is entry 255 blue; 64 is the smallest value that needs an entry.
    EXPECT_EQ(m["records"][3]["palette_values_above_63"].dump(), "[[10,200],[767,64]]");
    EXPECT_EQ(m["records"][8]["empty"].dump(), "[0,5]");
    EXPECT_EQ(m["records"][51]["extra_face_texture_records"].dump(), "[[3,2,1]]");
    EXPECT_EQ(m["records"][51]["bytes_after_bump_map"], "f0f1f2f3f4f5f6f7f8f9");
    EXPECT_EQ(m["records"][51]["palette_values_above_63"].dump(), "[[3,200]]");
    // The object palette's JSON holds the 6-bit value the DAC shows.
    ASSERT_EQ(datatool::read_text_file(root + "/out/objects/object-0-palette.json", text), "");
    // fill_gaps stored 200 in byte 3 of the palette, which is entry 1 red. Its low six bits are 8,
    // so the JSON shows 8 while the manifest keeps the 200.
    EXPECT_EQ(nlohmann::json::parse(text)[1][0], 200 & 63);
}

TEST_F(DataTool, UnpackRefusesWhatTheShowRefusesAndANonEmptyDirectory) {
    datatool::report r;
    ASSERT_EQ(datatool::unpack(src, root + "/out", false, r), 0) << joined(r);
    // The first unpack left files in out, and without the third argument set a second one must
    // refuse. The same call with true then goes through.
    EXPECT_EQ(datatool::unpack(src, root + "/out", false, r), 1);
    EXPECT_NE(joined(r).find("not empty"), std::string::npos) << joined(r);
    // Clears the refusal from the report, so that a failure of the next call prints its own
    // problems only.
    r = {};
    EXPECT_EQ(datatool::unpack(src, root + "/out", true, r), 0) << joined(r);

    tarni_test::data_set bad = tarni_test::make_data_set();
    bad.sprites[7].width = 100;  // the first logo has rows of 320
    // 100 x 2 needs 200 pixels, so the record is consistent in itself and it is the rule for the
    // first logo's width that refuses it.
    bad.sprites[7].pixels.resize(200);
    tarni_test::write_data_set(bad, root + "/bad");
    r = {};
    EXPECT_EQ(datatool::unpack(root + "/bad", root + "/out2", false, r), 1);
    EXPECT_NE(joined(r).find("tarni.dat: sprite picture 7: 100x2 does not suit"), std::string::npos)
        << joined(r);
    // The manifest is what makes a directory usable for pack, so a refused unpack must not leave
    // one.
    EXPECT_FALSE(fs::exists(root + "/out2/manifest.json"));
}

TEST_F(DataTool, UnpackAndPackSayWhatIsWrongWithTheirInputDirectory) {
    const std::string file = src + "/tarni.ofs";
    // Both tools are given a path that does not exist and a path that is a plain file, since the
    // two have different messages.
    const struct {
        bool unpacking;
        std::string dir;
        std::string problem;
    } cases[] = {
        {true, root + "/nowhere", root + "/nowhere: no such directory"},
        {true, file, file + ": not a directory"},
        {false, root + "/nowhere", root + "/nowhere: no such directory"},
        {false, file, file + ": not a directory"},
    };
    for (const auto& c : cases) {
        datatool::report r;
        const int status = c.unpacking ? datatool::unpack(c.dir, root + "/out", false, r)
                                       : datatool::pack(c.dir, root + "/back", r);
        EXPECT_EQ(status, 1) << c.problem;
        // Comparing the whole text, not a part of it, shows that the bad directory gives one
        // problem and is not followed by one for each file that could not be found inside.
        EXPECT_EQ(joined(r), c.problem + "\n");
    }
    // The input is judged before any output directory is created.
    EXPECT_FALSE(fs::exists(root + "/out"));
    EXPECT_FALSE(fs::exists(root + "/back"));
}

TEST_F(DataTool, EditedPaletteEntriesAndPaintProgramPngsAreTaken) {
    datatool::report r;
    const std::string out = root + "/out";
    ASSERT_EQ(datatool::unpack(src, out, false, r), 0) << joined(r);
    // Sprite 3: entry 3 red (byte 9) edited to 40; byte 10 (stored 200) left alone.
    const std::string p3 = out + "/pictures/sprite-03.png";
    datatool::png_image img;
    ASSERT_EQ(datatool::read_png(p3, img), "");
    // The image holds the palette as 256 triples, while write_png_indexed takes 768 bytes in a
    // row; component k of entry i goes to 3 * i + k.
    std::array<uint8_t, 768> pal{};
    for (size_t i = 0; i < 256; ++i)
        for (size_t k = 0; k < 3; ++k) pal[3 * i + k] = img.palette[i][k];
    // Level v is written as v * 4 + v / 16, so 40 becomes 160 + 2 = 162. Level 63 becomes 255,
    // which lets the 6-bit range fill the 8-bit one.
    pal[9] = uint8_t(datatool::palette_to_png(40));
    pal[767] = uint8_t(datatool::palette_to_png(5));  // stored 64: the edit wins
    // Samples are read as 16-bit values for every kind of PNG; palette indices fit in a byte, so
    // narrowing them loses nothing.
    std::vector<uint8_t> px(img.samples.begin(), img.samples.end());
    ASSERT_EQ(datatool::write_png_indexed(p3, 3, 3, px.data(), pal), "");
    // Sprite 4 saved by a paint program as 4-bit indexed with a 16-entry palette.
    {
        // libpng is called directly because the picture has to be 4 bits deep with a short
        // palette, a form in which unpack need not write but which pack has to read.
        FILE* f = std::fopen((out + "/pictures/sprite-04.png").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        png_set_IHDR(png, info, 3, 3, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color c[16];
        // Sixteen greys, at DAC levels 0, 4, 8 and so on up to 60, so entry 15 must come back as
        // 60.
        for (int i = 0; i < 16; ++i) {
            const png_byte v = png_byte(datatool::palette_to_png(i * 4));
            c[i] = {v, v, v};
        }
        png_set_PLTE(png, info, c, 16);
        png_write_info(png, info);
        // Two pixels share a byte with the left one in the high half. Three pixels fill one and a
        // half bytes, so 0x12, 0x30 is 1, 2, 3 followed by an unused 0.
        png_byte rows[3][2] = {{0x12, 0x30}, {0x45, 0x60}, {0x78, 0x90}};
        for (auto& row : rows) png_write_row(png, row);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
    }
    ASSERT_EQ(datatool::pack(out, root + "/back", r), 0) << joined(r);
    // Pictures 0-3 come first: 4 + 768 + 9 bytes each.
    const std::vector<uint8_t> dat = bytes_of(root + "/back/tarni.dat");
    // A record is 4 bytes of size, 768 of palette and 9 of pixels, 781 in all, so picture 3 starts
    // at 2343 and picture 4 at 3124. This holds while the first four pictures are 3 x 3.
    const size_t pic3 = 3 * (4 + 768 + 9), pic4 = 4 * (4 + 768 + 9);
    EXPECT_EQ(dat[pic3 + 4 + 9], 40);
    // Byte 10 was not touched in the PNG, so the stored 200 returns from the manifest. Byte 767
    // below also had a stored value, 64, but its PNG value was edited, and then the edit must win.
    EXPECT_EQ(dat[pic3 + 4 + 10], 200);
    EXPECT_EQ(dat[pic3 + 4 + 767], 5);
    EXPECT_EQ(dat[pic4 + 4 + 3 * 15], 60);
    EXPECT_EQ(dat[pic4 + 4 + 3 * 16], 0);  // entries past a short palette are black
    const uint8_t want_pixels[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The 4-bit indices have to come out as one byte per pixel, without the padding at the end of
    // each row.
    EXPECT_TRUE(std::equal(want_pixels, want_pixels + 9, dat.begin() + long(pic4 + 4 + 768)));
}

namespace {

using edit = std::function<void(const std::string& dir)>;

// One way of damaging an unpacked directory and the problem it must lead to. The test builds the
// expected start of the message from file and record, then searches the same message for phrase.
struct bad_case {
    const char* name;
    edit damage;
    const char* file;    // as named in the problem, relative to the unpacked directory
    const char* record;  // "" for a problem of the manifest as a whole
    const char* phrase;
};

// Replaces the whole file. The ASSERT returns from this helper and not from the test, as in the
// other helpers here, so after a failed write the caller goes on but the test is already marked as
// failed.
void put_text(const std::string& path, const std::string& text) {
    ASSERT_EQ(datatool::write_text_file(path, text), "");
}

// Adding at the end keeps the existing lines, so the vertex and face numbers already in an OBJ
// file stay as they were.
void append_text(const std::string& path, const std::string& text) {
    std::string t;
    ASSERT_EQ(datatool::read_text_file(path, t), "");
    put_text(path, t + text);
}

// Rewrites an unpacked file's text, replacing the first `from` with `to`.
void replace_text(const std::string& path, const std::string& from, const std::string& to) {
    std::string t;
    ASSERT_EQ(datatool::read_text_file(path, t), "");
    const size_t at = t.find(from);
    // Without this check a changed file layout would leave the text as it was, and the case would
    // test an undamaged file.
    ASSERT_NE(at, std::string::npos) << from;
    put_text(path, t.replace(at, from.size(), to));
}

// Hands the parsed manifest to change and writes the result back. The library sorts object keys
// when it writes, so the text may differ more than the edit does, while the order of the records
// array is kept.
void edit_manifest(const std::string& dir, const std::function<void(nlohmann::json&)>& change) {
    std::string t;
    ASSERT_EQ(datatool::read_text_file(dir + "/manifest.json", t), "");
    nlohmann::json m = nlohmann::json::parse(t);
    change(m);
    put_text(dir + "/manifest.json", m.dump(2));
}

// Makes a picture whose palette is black throughout and whose pixels are all index 1. Both are
// acceptable, so when pack refuses it the cause is the size or the record it was put in.
void indexed_png(const std::string& path, uint32_t w, uint32_t h) {
    std::array<uint8_t, 768> pal{};
    const std::vector<uint8_t> px(size_t(w) * h, 1);
    ASSERT_EQ(datatool::write_png_indexed(path, w, h, px.data(), pal), "");
}

// Fills a greyscale PNG with the value 3, which fits either depth; depth is 8 or 16 in the
// callers.
void grey_png(const std::string& path, uint32_t w, uint32_t h, int depth) {
    const std::vector<uint16_t> v(size_t(w) * h, 3);
    ASSERT_EQ(datatool::write_png_grey(path, w, h, v.data(), depth), "");
}

// Writes a truecolour picture in which red follows x and green follows y. At 320 x 200 red wraps
// after 256 columns, leaving 256 * 200 = 51200 different colours, far more than a palette holds.
void rgb_png(const std::string& path, uint32_t w, uint32_t h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(w) * 3);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            row[3 * x] = png_byte(x), row[3 * x + 1] = png_byte(y), row[3 * x + 2] = 9;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// For 3 levels this gives [[[]]]. The text is well-formed JSON, so what pack objects to is the
// depth: with a limit of 32, the bracket at byte 33 is the first one too many.
std::string deep_json(int levels) {
    return std::string(size_t(levels), '[') + std::string(size_t(levels), ']');
}

// Appends one PNG chunk: the length, the four-letter type, the data and a CRC. The two numbers are
// written high byte first. The length counts the data alone, whereas the CRC covers type and data,
// which is why those two are joined in body first.
void put_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    for (int k = 3; k >= 0; --k) out.push_back(uint8_t(data.size() >> (8 * k)));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    const uint32_t crc = vpc::crc32_update(0, body.data(), body.size());
    for (int k = 3; k >= 0; --k) out.push_back(uint8_t(crc >> (8 * k)));
}

// A PNG whose header claims w x h and whose image data would not decode (a zlib
// stream that breaks off): read at all, it fails with the decoder's message.
void claiming_png(const std::string& path, uint32_t w, uint32_t h, int depth, int colour_type) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    for (uint32_t v : {w, h})
        for (int k = 3; k >= 0; --k) ihdr.push_back(uint8_t(v >> (8 * k)));
    // Together with width and height these five bytes make the 13 of an IHDR chunk: depth, colour
    // type, then 0 for compression, filter and no interlacing.
    ihdr.insert(ihdr.end(), {uint8_t(depth), uint8_t(colour_type), 0, 0, 0});
    put_chunk(out, "IHDR", ihdr);
    // Indexed PNGs must have a palette ahead of the image data. A full one of 256 black entries
    // keeps the missing palette from becoming the reason for the refusal.
    if (colour_type == PNG_COLOR_TYPE_PALETTE) put_chunk(out, "PLTE", std::vector<uint8_t>(768));
    put_chunk(out, "IDAT", {0x78, 0xDA, 0xFF, 0xFF});
    put_chunk(out, "IEND", {});
    ASSERT_EQ(datatool::write_binary_file(path, out), "");
}

// Makes a point list with n keys at the origin. The callers use 101 and 3, one past the upper
// limit of 100 and one short of the lower limit of 4.
std::string keys_json(int n) {
    std::vector<datatool::int3> keys(size_t(n), {0, 0, 0});
    return datatool::point_list_json(keys);
}

}  // namespace

TEST_F(DataTool, PackRefusesBadInputsNamingFileAndRecord) {
    const bad_case cases[] = {
        {"greyscale picture",
         [](const std::string& d) { grey_png(d + "/pictures/sprite-03.png", 3, 3, 8); },
         "pictures/sprite-03.png", "sprite picture 3", "not indexed colour"},
        {"truecolour picture with too many colours",
         [](const std::string& d) { rgb_png(d + "/pictures/large-0.png", 320, 200); },
         "pictures/large-0.png", "large picture 0", "more than 256 colours"},
        {"not a PNG", [](const std::string& d) { put_text(d + "/pictures/large-1.png", "hello"); },
         "pictures/large-1.png", "large picture 1", "not a PNG file"},
        {"wrong size for its record",
         [](const std::string& d) { indexed_png(d + "/pictures/large-4.png", 255, 256); },
         "pictures/large-4.png", "large picture 4", "255x256 does not suit"},
        {"sprite leaves the frame at its position",
         [](const std::string& d) { indexed_png(d + "/pictures/sprite-00.png", 300, 20); },
         "pictures/sprite-00.png", "sprite picture 0", "outside the 320x200 frame"},
        {"palette value that does not round-trip",
         [](const std::string& d) {
             // The picture keeps its size and pixels and gets one bad palette byte, so no other
             // rule can be the one that refuses it.
             const std::string p = d + "/pictures/sprite-01.png";
             datatool::png_image img;
             ASSERT_EQ(datatool::read_png(p, img), "");
             std::array<uint8_t, 768> pal{};
             for (size_t i = 0; i < 256; ++i)
                 for (size_t k = 0; k < 3; ++k) pal[3 * i + k] = img.palette[i][k];
             // Byte 15 is entry 5 red. Level 32 is written as 130 and level 33 as 134, so 131
             // stands for no level.
             pal[15] = 131;
             std::vector<uint8_t> px(img.samples.begin(), img.samples.end());
             ASSERT_EQ(datatool::write_png_indexed(p, 3, 3, px.data(), pal), "");
         },
         "pictures/sprite-01.png", "sprite picture 1", "palette entry 5 red is 131"},
        {"empty picture replaced without its mark",
         [](const std::string& d) { indexed_png(d + "/pictures/sprite-08.png", 8, 2); },
         "pictures/sprite-08.png", "sprite picture 8", "remove 'empty'"},
        {"point with a non-integer",
         [](const std::string& d) {
             // There are four keys because a followed path needs at least that many; with fewer,
             // the length could be reported in place of the 1.5.
             put_text(d + "/paths/k0.json", "[[1.5, 0, 0], [0, 0, 0], [0, 0, 0], [0, 0, 0]]");
         },
         "paths/k0.json", "point list k0.dat", "key 0: x 1.5 is not an integer"},
        {"point of two numbers",
         [](const std::string& d) { put_text(d + "/paths/p0.json", "[[1, 2]]"); }, "paths/p0.json",
         "point list p0.dat", "key 0: [1,2] is not an array of three"},
        {"point beyond 32 bits",
         [](const std::string& d) { put_text(d + "/paths/fro.json", "[[0, 0, 4294967296]]"); },
         "paths/fro.json", "point list fro.pth", "z 4294967296 is above 2147483647"},
        {"broken JSON", [](const std::string& d) { put_text(d + "/paths/d2.json", "[[0, 0, 0]"); },
         "paths/d2.json", "point list d2.dat (ball 1)", "not valid JSON"},
        {"too many keys",
         [](const std::string& d) { put_text(d + "/paths/j25.json", keys_json(101)); },
         "paths/j25.json", "point list j25.pth", "at most 100"},
        {"followed path too short",
         [](const std::string& d) { put_text(d + "/paths/kt.json", keys_json(3)); },
         "paths/kt.json", "point list kt.dat", "at least 4"},
        {"OBJ face with a vertex out of range",
         [](const std::string& d) { append_text(d + "/objects/object-2.obj", "f 9/1 1/1 2/1\n"); },
         "objects/object-2.obj", "object 2", "face 5 uses vertex 9; the file has 4 vertices"},
        {"OBJ face with a texture coordinate out of range",
         [](const std::string& d) { append_text(d + "/objects/object-2.obj", "f 1/4 2/1 3/1\n"); },
         "objects/object-2.obj", "object 2", "uses texture coordinate 4; the file has 3"},
        {"OBJ quad",
         [](const std::string& d) {
             // All four corners are in range and have texture coordinates, which leaves the number
             // of corners as the fault.
             append_text(d + "/objects/object-3.obj", "f 1/1 2/1 3/1 4/1\n");
         },
         "objects/object-3.obj", "object 3", "triangles only"},
        {"OBJ face without texture",
         [](const std::string& d) { append_text(d + "/objects/object-3.obj", "f 1 2 3\n"); },
         "objects/object-3.obj", "object 3", "has no texture coordinate"},
        {"OBJ fractional vertex",
         [](const std::string& d) { append_text(d + "/objects/object-0.obj", "v 1.5 0 0\n"); },
         "objects/object-0.obj", "object 0", "'1.5' is not an integer"},
        {"OBJ vertex too far for the show",
         [](const std::string& d) {
             // The new vertex goes in front of the first one and becomes vertex 0. Faces then
             // refer to shifted vertices, but their numbers stay within range, so the distance is
             // what gets reported.
             replace_text(d + "/objects/object-1.obj", "\nv ", "\nv 600 0 0\nv ");
         },
         "objects/object-1.obj", "object 1",
         "or more units from the centre; turned, it could reach"},
        {"OBJ over the vertex capacity",
         [](const std::string& d) {
             // The file already has 4 vertices, so 2000 more make 2004. They lie close to the
             // centre, which keeps the distance rule out of it.
             std::string more;
             for (int i = 0; i < 2000; ++i) more += "v 1 2 3\n";
             append_text(d + "/objects/object-1.obj", more);
         },
         "objects/object-1.obj", "object 1", "vertex count 2004 is outside 0..2000"},
        {"bump map of the wrong size",
         [](const std::string& d) { grey_png(d + "/objects/object-0-bump.png", 128, 256, 8); },
         "objects/object-0-bump.png", "object 0", "bump map: 128x256 8-bit greyscale"},
        {"object palette of 255 entries",
         [](const std::string& d) {
             // Builds 255 valid entries, with a comma before each except the first, so the list is
             // one short of the 256 needed.
             std::string t = "[";
             for (int i = 0; i < 255; ++i) t += std::string(i ? "," : "") + "[1,2,3]";
             put_text(d + "/objects/object-0-palette.json", t + "]");
         },
         "objects/object-0-palette.json", "object 0", "palette: 255 entries"},
        {"object palette value above 63",
         [](const std::string& d) {
             // Replacing the first bracket slips a new entry 0 in ahead of the others. Its green
             // of 64 is one above the largest DAC value.
             replace_text(d + "/objects/object-2-palette.json", "[", "[[0, 64, 0], ");
         },
         "objects/object-2-palette.json", "object 2",
         "entry 0: g 64 is above 63 (DAC values are 6-bit, 0-63)"},
        {"OBJ texture coordinate beyond the texels",
         [](const std::string& d) { append_text(d + "/objects/object-2.obj", "vt 99999 -5\n"); },
         "objects/object-2.obj", "object 2",
         "texture coordinate u 99999 is outside the texels 0-255"},
        {"OBJ texture coordinate below the texels",
         [](const std::string& d) { append_text(d + "/objects/object-2.obj", "vt 0 -5\n"); },
         "objects/object-2.obj", "object 2", "texture coordinate v -5 is outside the texels 0-255"},
        {"point list nested 60,000 deep",
         [](const std::string& d) { put_text(d + "/paths/k0.json", deep_json(60000)); },
         "paths/k0.json", "point list k0.dat", "nested more than 32 deep (byte 33)"},
        {"object palette nested 60,000 deep",
         [](const std::string& d) {
             put_text(d + "/objects/object-1-palette.json", deep_json(60000));
         },
         "objects/object-1-palette.json", "object 1", "palette: not valid JSON for tarni-data"},
        {"manifest value nested 60,000 deep",
         [](const std::string& d) {
             // Format and version are right, so the manifest would be accepted as far as its
             // records, and the nesting there is what stops it.
             put_text(d + "/manifest.json",
                      "{\"format\": \"tarni-data\", \"version\": 1, \"records\": " +
                          deep_json(60000) + "}");
         },
         "manifest.json", "", "nested more than 32 deep"},
        // A header claiming a huge picture is refused by its record's rule before the
        // image is decoded (its image data here would not decode).
        {"picture claiming 16384x16384",
         [](const std::string& d) {
             // The claim is 268,435,456 pixels, while the file itself is under a kilobyte. The
             // expected message is the size rule's, not the decoder's, which shows that the header
             // was judged first.
             claiming_png(d + "/pictures/large-4.png", 16384, 16384, 8, PNG_COLOR_TYPE_PALETTE);
         },
         "pictures/large-4.png", "large picture 4", "16384x16384 does not suit its use"},
        {"sprite claiming 16384x16384 in 16-bit grey",
         [](const std::string& d) {
             claiming_png(d + "/pictures/sprite-02.png", 16384, 16384, 16, PNG_COLOR_TYPE_GRAY);
         },
         "pictures/sprite-02.png", "sprite picture 2", "16384x16384 does not suit its use"},
        {"credit of a valid size in truecolour, too large to count its colours",
         [](const std::string& d) {
             // 640 x 60000 is a size a credit may have, so the size rule does not stop it.
             // Counting the colours would mean decoding 38,400,000 pixels, so the refusal has to
             // come from the colour type in the header.
             claiming_png(d + "/pictures/sprite-09.png", 640, 60000, 8, PNG_COLOR_TYPE_RGB);
         },
         "pictures/sprite-09.png", "sprite picture 9", "640x60000 8-bit truecolour, not indexed"},
        {"map claiming 16384x16384",
         [](const std::string& d) {
             claiming_png(d + "/objects/object-3-bump.png", 16384, 16384, 16, PNG_COLOR_TYPE_GRAY);
         },
         "objects/object-3-bump.png", "object 3",
         "bump map: 16384x16384 16-bit greyscale; it must be 256x256 8-bit greyscale"},
        {"offset map claiming 16384x16384",
         [](const std::string& d) {
             claiming_png(d + "/tables/offset-map.png", 16384, 16384, 16, PNG_COLOR_TYPE_GRAY);
         },
         "tables/offset-map.png", "offset map", "16384x16384 16-bit greyscale; it must be"},
        {"skipped bytes of the wrong length",
         [](const std::string& d) {
             // Ten bytes take 20 hex digits; "zz" has the wrong length and is not hex either.
             edit_manifest(
                 d, [](nlohmann::json& m) { m["records"][51]["bytes_after_bump_map"] = "zz"; });
         },
         "manifest.json", "object 0", "bytes_after_bump_map must be 10 bytes"},
        {"a map's file name leading out",
         [](const std::string& d) {
             // The name is an absolute path, while the "../secret.png" case further down climbs
             // out with a relative one. Both the maps of an object and the file of a picture go
             // through such a check.
             edit_manifest(d,
                           [](nlohmann::json& m) { m["records"][53]["texture"] = "/etc/x.png"; });
         },
         "manifest.json", "object 2", "texture: '/etc/x.png' is not a name inside"},
        {"a malformed palette exception",
         [](const std::string& d) {
             // A palette has bytes 0 to 767, so 800 lies outside it; the value 70 is acceptable.
             // Used unchecked, the index would reach past the end of the palette.
             edit_manifest(d, [](nlohmann::json& m) {
                 m["records"][3]["palette_values_above_63"] = {{800, 70}};
             });
         },
         "manifest.json", "sprite picture 3", "[800,70] is not [byte 0-767, value 64-255]"},
        {"offset map of 8 bits",
         [](const std::string& d) { grey_png(d + "/tables/offset-map.png", 320, 200, 8); },
         "tables/offset-map.png", "offset map", "it must be 320x200 16-bit greyscale"},
        {"lookup table of 16 bits",
         [](const std::string& d) { grey_png(d + "/tables/lookup-table.png", 256, 256, 16); },
         "tables/lookup-table.png", "lookup table", "it must be 256x256 8-bit greyscale"},
        {"missing file", [](const std::string& d) { fs::remove(d + "/paths/p1.json"); },
         "paths/p1.json", "point list p1.dat", "missing"},
        {"a directory for a picture",
         [](const std::string& d) {
             // The name still exists after this, so a test for existence alone would let it
             // through to the reader.
             fs::remove(d + "/pictures/large-6.png");
             fs::create_directory(d + "/pictures/large-6.png");
         },
         "pictures/large-6.png", "large picture 6", "is a directory"},
        {"a FIFO for a point list",
         [](const std::string& d) {
             // Opening a FIFO for reading waits until something opens it for writing, and nothing
             // here does. Pack has to look at the kind of file before it opens it, or this test
             // would hang.
             fs::remove(d + "/paths/d3.json");
             ASSERT_EQ(::mkfifo((d + "/paths/d3.json").c_str(), 0600), 0);
         },
         "paths/d3.json", "point list d3.dat (ball 2)", "is not a regular file"},
        {"missing map", [](const std::string& d) { fs::remove(d + "/objects/object-3-light.png"); },
         "objects/object-3-light.png", "object 3", "light map: missing"},
        {"records out of order",
         [](const std::string& d) {
             // Both records are sound in themselves; only their places are exchanged. Pack expects
             // a fixed record at each position, and the message counts from 1, so index 1 is
             // called record 2.
             edit_manifest(d,
                           [](nlohmann::json& m) { std::swap(m["records"][1], m["records"][2]); });
         },
         "manifest.json", "",
         "record 2: expected sprite picture 1 (a picture of tarni.dat), "
         "found sprite picture 2"},
        {"a record left out",
         [](const std::string& d) {
             // Removing one of 57 records also shifts those after it, yet the expected problem is
             // the count and not a list of records out of place.
             edit_manifest(d, [](nlohmann::json& m) { m["records"].erase(40); });
         },
         "manifest.json", "", "records: 56 records; a data set has 57"},
        {"file name leading out",
         [](const std::string& d) {
             edit_manifest(d, [](nlohmann::json& m) { m["records"][0]["file"] = "../secret.png"; });
         },
         "manifest.json", "sprite picture 0", "leads out of the manifest's directory"},
        {"no manifest", [](const std::string& d) { fs::remove(d + "/manifest.json"); },
         "manifest.json", "", "missing"},
        {"a version given as text",
         [](const std::string& d) {
             // The text "1" is not the number 1, and the message prints it with its quotes so that
             // the difference can be seen.
             edit_manifest(d, [](nlohmann::json& m) { m["version"] = "1"; });
         },
         "manifest.json", "", "manifest version \"1\"; this tarni-data reads version 1"},
        {"another program's JSON",
         [](const std::string& d) { put_text(d + "/manifest.json", "{\"records\": []}"); },
         "manifest.json", "", "not a tarni-data manifest"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = root + "/in", out = root + "/packed";
        // Each case starts from a fresh unpack, so the damage of one case cannot leak into the
        // next.
        fs::remove_all(in);
        fs::remove_all(out);
        datatool::report r;
        ASSERT_EQ(datatool::unpack(src, in, false, r), 0) << joined(r);
        fs::create_directories(out);
        // Stands in for the result of an earlier pack. The checks at the end of the loop need it
        // to show that a refused pack leaves existing output as it was.
        put_text(out + "/tarni.dat", "old");
        // An ASSERT that fails inside damage ends only that function, so the loop goes on to pack
        // a directory that may not be fully damaged; the failure is still recorded.
        c.damage(in);
        ASSERT_EQ(datatool::pack(in, out, r), 1);
        // The lines below read problems[0], so an empty list has to end the test here.
        ASSERT_FALSE(r.problems.empty());
        // Problems about the manifest as a whole have no record, and then the second "name: " part
        // is left out.
        const std::string where =
            in + "/" + c.file + ": " + (c.record[0] ? std::string(c.record) + ": " : std::string());
        EXPECT_EQ(r.problems[0].compare(0, where.size(), where), 0) << joined(r);
        EXPECT_NE(r.problems[0].find(c.phrase), std::string::npos) << joined(r);
        // Nothing written, nothing left behind.
        std::vector<std::string> left;
        // Listing the directory also catches temporary files, which checks on the four expected
        // names would miss.
        for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{"tarni.dat"});
        std::string old;
        EXPECT_EQ(datatool::read_text_file(out + "/tarni.dat", old), "");
        EXPECT_EQ(old, "old");
    }
}

TEST_F(DataTool, PackReportsEveryBadRecord) {
    datatool::report r;
    const std::string in = root + "/in";
    ASSERT_EQ(datatool::unpack(src, in, false, r), 0) << joined(r);
    // One fault goes into a picture, one into a point list and one into an object, so pack has to
    // carry on past a bad record of each kind.
    grey_png(in + "/pictures/sprite-05.png", 3, 3, 8);
    put_text(in + "/paths/k1.json", "[[0, 0, 0.5]]");
    // The file has 4 vertices, so 77 is out of range while the other corners and the texture
    // coordinates are valid.
    append_text(in + "/objects/object-1.obj", "f 1/1 2/1 77/1\n");
    EXPECT_EQ(datatool::pack(in, root + "/packed", r), 1);
    ASSERT_EQ(r.problems.size(), 3u) << joined(r);
    // Problems come in the order of the records, pictures before point lists before objects, and
    // the indices here depend on that.
    EXPECT_NE(r.problems[0].find("sprite picture 5"), std::string::npos);
    EXPECT_NE(r.problems[1].find("point list k1.dat"), std::string::npos);
    EXPECT_NE(r.problems[2].find("object 1"), std::string::npos);
}

// The show's own checks of an object (here: vertices it could not turn without
// reaching the viewer) are made on each object by itself, beside the other records'
// problems, instead of after them and for the first bad object only.
TEST_F(DataTool, PackReportsTheShowsObjectChecksWithTheOtherProblems) {
    datatool::report r;
    const std::string in = root + "/in";
    ASSERT_EQ(datatool::unpack(src, in, false, r), 0) << joined(r);
    grey_png(in + "/pictures/sprite-05.png", 3, 3, 8);
    // Both insertions become vertex 0 of their object. Objects 1 and 3 are damaged and object 2 is
    // not, so a check that stopped at the first bad object would report two problems instead of
    // three.
    replace_text(in + "/objects/object-1.obj", "\nv ", "\nv 600 0 0\nv ");
    // The limit is 507.75 units, and 508 is the first whole number beyond it on one axis. Being
    // negative, it also shows that distance counts and not the sign.
    replace_text(in + "/objects/object-3.obj", "\nv ", "\nv 0 0 -508\nv ");
    EXPECT_EQ(datatool::pack(in, root + "/packed", r), 1);
    ASSERT_EQ(r.problems.size(), 3u) << joined(r);
    EXPECT_NE(r.problems[0].find("sprite picture 5"), std::string::npos) << joined(r);
    const std::string far = "vertex 0 (600, 0, 0) lies 507.75 or more units from the centre";
    // Calling rfind with position 0 can match at the very start only, so a result of 0 means that
    // the message begins with this text.
    EXPECT_EQ(r.problems[1].rfind(in + "/objects/object-1.obj: object 1: " + far, 0), 0u)
        << joined(r);
    EXPECT_EQ(r.problems[2].rfind(in + "/objects/object-3.obj: object 3: vertex 0 (0, 0, -508)", 0),
              0u)
        << joined(r);
}

namespace {

// Rewrites the palette of an unpacked picture, entry component b (0-767) to v.
void set_png_palette(const std::string& path, const std::vector<std::pair<size_t, int>>& changes) {
    // Reads the picture, changes the listed palette bytes and writes it back with the same size
    // and pixels. A byte number b is component b % 3 of entry b / 3: 15 is entry 5 red and 767 is
    // entry 255 blue.
    datatool::png_image img;
    ASSERT_EQ(datatool::read_png(path, img), "");
    std::array<uint8_t, 768> pal{};
    // The palette read may have fewer than 256 entries; pal starts as zeros, so the rest are
    // black.
    for (size_t i = 0; i < img.palette.size(); ++i)
        for (size_t k = 0; k < 3; ++k) pal[3 * i + k] = img.palette[i][k];
    // Values are stored as given, without rounding to a DAC level, so callers can plant bad ones
    // such as 131 on purpose.
    for (const auto& [b, v] : changes) pal[b] = uint8_t(v);
    const std::vector<uint8_t> px(img.samples.begin(), img.samples.end());
    ASSERT_EQ(datatool::write_png_indexed(path, img.width, img.height, px.data(), pal), "");
}

// Passes each pixel's index through change and keeps size and palette, so that pack sees a
// difference in the pixels alone.
void set_png_pixels(const std::string& path, const std::function<uint8_t(uint8_t)>& change) {
    datatool::png_image img;
    ASSERT_EQ(datatool::read_png(path, img), "");
    std::array<uint8_t, 768> pal{};
    for (size_t i = 0; i < img.palette.size(); ++i)
        for (size_t k = 0; k < 3; ++k) pal[3 * i + k] = img.palette[i][k];
    std::vector<uint8_t> px;
    for (uint16_t v : img.samples) px.push_back(change(uint8_t(v)));
    ASSERT_EQ(datatool::write_png_indexed(path, img.width, img.height, px.data(), pal), "");
}

// Changes a palette entry's red to another DAC level: in an unpacked picture's PNG, or
// in an object's palette JSON.
void change_png_entry(const std::string& path, int entry) {
    datatool::png_image img;
    ASSERT_EQ(datatool::read_png(path, img), "");
    ASSERT_LT(size_t(entry), img.palette.size());
    // Dividing by 4 recovers the level from v * 4 + v / 16, and the next level is taken, with 63
    // going round to 0. A stored 130 is level 32 and becomes level 33, written as 134. The result
    // always differs and is always a valid form, so pack accepts it.
    const int other = (img.palette[size_t(entry)][0] / 4 + 1) % 64;
    set_png_palette(path, {{size_t(3 * entry), other * 4 + other / 16}});
}

void change_object_entry(const std::string& path, int entry) {
    std::string t;
    ASSERT_EQ(datatool::read_text_file(path, t), "");
    nlohmann::json p = nlohmann::json::parse(t);
    // The JSON already holds levels of 0-63, so no scaling is needed here; adding 1 modulo 64
    // keeps the value in range and different.
    p[entry][0] = (p[entry][0].get<int>() + 1) % 64;
    put_text(path, p.dump());
}

}  // namespace

// An 8-bit palette, as a paint program saves it: every component that is not a 6-bit
// DAC value's form is named in one problem; --snap-palette takes each to the nearest
// level and lists what it changed.
TEST_F(DataTool, PackNamesEveryBadPaletteComponentOnceAndSnapsThemOnRequest) {
    datatool::report r;
    const std::string in = root + "/in";
    ASSERT_EQ(datatool::unpack(src, in, false, r), 0) << joined(r);
    // Two components of the same entry and the last byte of the palette: this shows that
    // components are listed one by one and that the search runs to the end.
    set_png_palette(in + "/pictures/sprite-28.png", {{15, 131}, {16, 3}, {767, 254}});
    // Drops what unpack reported, so that the count and the index below refer to pack alone.
    r = {};
    EXPECT_EQ(datatool::pack(in, root + "/packed", r), 1);
    ASSERT_EQ(r.problems.size(), 1u) << joined(r);
    // Each component is shown with the two valid forms around it. For 254 these are 62 * 4 + 3 =
    // 251 and 63 * 4 + 3 = 255.
    EXPECT_EQ(r.problems[0], in + "/pictures/sprite-28.png: sprite picture 28: palette entry 5 red "
                                  "is 131 (130 for 32 or 134 for 33), entry 5 green is 3 (0 for 0 "
                                  "or 4 for 1), entry 255 blue is 254 (251 for 62 or 255 for 63): "
                                  "not 6-bit DAC values v written as v*4 + v/16 (an 8-bit palette: "
                                  "pack --snap-palette takes each component to the nearest level)");
    r = {};
    datatool::pack_options snap;
    // Snapping is off by default, as the refusal above shows; the input directory is the same for
    // both calls.
    snap.snap_palette = true;
    ASSERT_EQ(datatool::pack(in, root + "/packed", r, snap), 0) << joined(r);
    ASSERT_FALSE(r.notes.empty());
    // The nearest form wins: 131 is 1 from 130 and 3 from 134, so it becomes 32; 3 is nearer to 4
    // than to 0 and becomes 1; 254 is nearer to 255 than to 251 and becomes 63.
    EXPECT_EQ(r.notes[0], in + "/pictures/sprite-28.png: sprite picture 28: --snap-palette took 3 "
                               "palette components to the nearest 6-bit DAC level: entry 5 red "
                               "131 to 32, entry 5 green 3 to 1, entry 255 blue 254 to 63");
    // Sprite 28 is the 29th picture; the 28 before it are of 3x3 or 8x2 pixels.
    const std::vector<uint8_t> dat = bytes_of(root + "/packed/tarni.dat");
    size_t at = 0;
    // Steps over 28 records: 4 bytes of size, 768 of palette, then width times height pixels. The
    // width is low byte first, and the shift binds tighter than the |. For the height the low byte
    // is enough, since these pictures are small. Sprite 8 has width 0 and adds no pixels.
    for (int k = 0; k < 28; ++k) at += 4 + 768 + size_t(dat[at] | dat[at + 1] << 8) * dat[at + 2];
    EXPECT_EQ(dat[at + 4 + 15], 32);
    EXPECT_EQ(dat[at + 4 + 16], 1);
    EXPECT_EQ(dat[at + 4 + 767], 63);
}

// An accepted edit the show cannot show is packed with a warning that says why;
// one it shows is not.
TEST_F(DataTool, PackWarnsAboutEditsTheShowCannotShow) {
    // An empty where marks an edit that the show does display, which must pass without a warning.
    // Several of these sit next to a case that warns, so the tests fix the boundary from both
    // sides.
    const struct {
        const char* name;
        edit change;
        const char* where;  // "file: record: " of the warning, "" for none
        const char* phrase;
    } cases[] = {
        {"a melting sprite's palette",
         [](const std::string& d) {
             // Byte 3 is entry 1 red, and 4 is how level 1 is written, so the edit is valid and
             // pack has no ground to refuse it.
             set_png_palette(d + "/pictures/sprite-02.png", {{3, 4}});
         },
         "pictures/sprite-02.png: sprite picture 2: ",
         "the palette was changed, but the show will not show it: the melting sprites are shown "
         "with a fixed grey"},
        {"the second plasma sprite's palette",
         [](const std::string& d) {
             set_png_palette(d + "/pictures/sprite-29.png", {{3, 4}});
         },
         "pictures/sprite-29.png: sprite picture 29: ", "with sprite picture 28's palette"},
        {"the first plasma sprite's palette (used)",
         [](const std::string& d) {
             // Sprite picture 28's palette serves sprite 29 as well, so this edit shows, while the
             // same one in picture 29 does not.
             set_png_palette(d + "/pictures/sprite-28.png", {{3, 4}});
         },
         "", ""},
        {"a credit's colours, its shape kept",
         [](const std::string& d) {
             // Zero stays zero and the other indices map to 1-200, so the transparent area keeps
             // its shape and only the colour numbers change.
             set_png_pixels(d + "/pictures/sprite-09.png",
                            [](uint8_t v) { return uint8_t(v ? v % 200 + 1 : 0); });
         },
         "pictures/sprite-09.png: sprite picture 9: ",
         "the pixels' colour was changed, but the show will not show it: a credit pixel is either "
         "0 (transparent) or lettering in colour 255 of large picture 3"},
        {"a credit's shape",
         [](const std::string& d) {
             // Swaps transparent and lettered pixels: 0 becomes 1 and anything else becomes 0.
             // That alters the shape, which is visible, so no warning is due.
             set_png_pixels(d + "/pictures/sprite-10.png", [](uint8_t v) { return uint8_t(!v); });
         },
         "", ""},
        {"the closing picture's palette",
         [](const std::string& d) {
             set_png_palette(d + "/pictures/sprite-30.png", {{0, 4}});
         },
         "pictures/sprite-30.png: sprite picture 30: ", "colour 255 of large picture 3's palette"},
        {"object 0's texture",
         [](const std::string& d) { grey_png(d + "/objects/object-0-texture.png", 256, 256, 8); },
         "objects/object-0-texture.png: object 0: ",
         "the texture was changed, but the show will not show it: each object's maps and "
         "palette replace those of the object before it, so the show uses object 3's for all "
         "four"},
        {"object 2's palette",
         [](const std::string& d) {
             // Two entries are inserted near the front, and the two erases below take two off the
             // end. The count stays as it was while the entries after the insertions move along,
             // so the palette is changed but still valid. The second replacement relies on unpack
             // writing one entry per line with two spaces of indent.
             replace_text(d + "/objects/object-2-palette.json", "[", "[[1, 2, 3], ");
             replace_text(d + "/objects/object-2-palette.json", ",\n  [", ",\n  [0, 0, 0], [");
             std::string t;
             ASSERT_EQ(datatool::read_text_file(d + "/objects/object-2-palette.json", t), "");
             nlohmann::json p = nlohmann::json::parse(t);
             p.erase(p.size() - 1);
             p.erase(p.size() - 1);
             put_text(d + "/objects/object-2-palette.json", p.dump());
         },
         "objects/object-2-palette.json: object 2: ", "the palette was changed"},
        {"object 3's maps (used)",
         [](const std::string& d) {
             // The last object's maps are the ones in force, so edits to them show, unlike the
             // same edit to object 0 above.
             grey_png(d + "/objects/object-3-texture.png", 256, 256, 8);
             grey_png(d + "/objects/object-3-light.png", 256, 256, 8);
         },
         "", ""},
        {"an unused point list",
         [](const std::string& d) { put_text(d + "/paths/p1.json", "[[1, 2, 3]]"); },
         "paths/p1.json: point list p1.dat: ",
         "the list was changed, but the show will not show it: the show reads this list and "
         "makes no use of it"},
        {"the tunnel texture past index 127",
         [](const std::string& d) {
             // Setting the top bit moves each index to 128 or above, so all 256 * 256 = 65536
             // pixels are counted in the warning.
             set_png_pixels(d + "/pictures/large-6.png",
                            [](uint8_t v) { return uint8_t(v | 128); });
         },
         "pictures/large-6.png: large picture 6: ",
         "65536 pixels use indices above 127: the tunnel and ellipsoid walls are shaded within "
         "indices 0-127: a texel of 128-255 shows as 127"},
        // Palette entries that a part sets itself or never draws with, each beside one
        // that shows.
        {"the first logo's colour 0",
         [](const std::string& d) { change_png_entry(d + "/pictures/sprite-07.png", 0); },
         "pictures/sprite-07.png: sprite picture 7: ",
         "palette entry 0 was changed, but the show will not show it: the logo part shows "
         "colour 0 black"},
        {"the first logo's colour 154",
         [](const std::string& d) { change_png_entry(d + "/pictures/sprite-07.png", 154); },
         "pictures/sprite-07.png: sprite picture 7: ",
         "palette entries 154-255 were changed, but the show will not show it: the first logo "
         "is drawn in colours 0-153 only"},
        {"the second logo's colour 0",
         [](const std::string& d) { change_png_entry(d + "/pictures/large-2.png", 0); },
         "pictures/large-2.png: large picture 2: ", "palette entry 0 was changed"},
        {"the exploding picture's palette",
         [](const std::string& d) { change_png_entry(d + "/pictures/large-1.png", 9); },
         "pictures/large-1.png: large picture 1: ",
         "the palette was changed, but stage 13 shows this picture with large picture 0's "
         "palette: its own palette is shown only while the explosion fades it to black"},
        {"the tunnel texture's colour 128",
         [](const std::string& d) { change_png_entry(d + "/pictures/large-6.png", 128); },
         "pictures/large-6.png: large picture 6: ", "palette entries 128-255 were changed"},
        {"object 3's colour 255",
         [](const std::string& d) {
             // 255 is the one entry of this palette that the part sets itself; the next case edits
             // entry 254 and expects no warning.
             change_object_entry(d + "/objects/object-3-palette.json", 255);
         },
         "objects/object-3-palette.json: object 3: ",
         "palette entry 255 was changed, but the show will not show it: the bump-mapped "
         "objects' part sets colour 255 to white"},
        {"the neighbouring colours (used)",
         [](const std::string& d) {
             // These entries lie just inside the limits of the cases above: 1 and 153 for the
             // first logo, 127 for the tunnel texture, 254 for object 3. An off-by-one in a range
             // would give a warning here.
             change_png_entry(d + "/pictures/sprite-07.png", 1);
             change_png_entry(d + "/pictures/sprite-07.png", 153);
             change_png_entry(d + "/pictures/large-2.png", 1);
             change_png_entry(d + "/pictures/large-2.png", 255);
             change_png_entry(d + "/pictures/large-0.png", 0);
             change_png_entry(d + "/pictures/large-6.png", 127);
             change_object_entry(d + "/objects/object-3-palette.json", 254);
         },
         "", ""},
        {"colour 0 with a manifest that lists no entries (from an earlier unpack)",
         [](const std::string& d) {
             // Takes the "show" key off one record. Pack learns from the manifest which entries
             // are displayed, so without the key it has to stay silent and still accept the edit.
             edit_manifest(d, [](nlohmann::json& m) {
                 for (nlohmann::json& e : m["records"])
                     if (e["record"] == "sprite picture 7") e.erase("show");
             });
             change_png_entry(d + "/pictures/sprite-07.png", 0);
         },
         "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = root + "/in";
        // Pack compares against what unpack wrote, so each case needs a new, unedited directory.
        fs::remove_all(in);
        datatool::report r;
        ASSERT_EQ(datatool::unpack(src, in, false, r), 0) << joined(r);
        c.change(in);
        r = {};
        // A warning does not change the result: pack must return 0 for each of these edits.
        ASSERT_EQ(datatool::pack(in, root + "/packed", r), 0) << joined(r);
        if (!c.where[0]) {
            // The text after << is evaluated only if the check fails, and then the list has a
            // first element.
            EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
            continue;
        }
        // One edit must give one warning, not one for each entry or pixel. The message guards
        // against an empty list, because having no warning is one of the ways this can fail.
        ASSERT_EQ(r.warnings.size(), 1u) << (r.warnings.empty() ? "" : r.warnings.back());
        EXPECT_EQ(r.warnings[0].rfind(in + "/" + c.where, 0), 0u) << r.warnings[0];
        EXPECT_NE(r.warnings[0].find(c.phrase), std::string::npos) << r.warnings[0];
    }
}

// The module is judged as the show's music kit reads it: what the player cannot read,
// pattern data cut short, or a module without sync commands is refused by pack, which
// then writes nothing; a good one is packed as it is.
TEST_F(DataTool, PackRefusesAModuleTheShowCannotPlay) {
    tarni_test::xm_song song;
    song.patterns.push_back(tarni_test::make_pattern(16, 4));
    song.patterns[0].at(0, 0) = {49, 1, 0, 0, 0};
    // Written before the cue is added to the same song, so the two modules differ in the sync
    // command alone. Moving this below the next line would put a cue in both.
    const std::vector<uint8_t> silent_cues = tarni_test::write_xm(song);
    // Effects are numbered 0-9 and then by letter from A = 10, which makes W 32. The parameter is
    // left as the pattern has it.
    song.patterns[0].at(4, 1).effect = 32;  // W 00: the show's first cue
    const std::vector<uint8_t> good = tarni_test::write_xm(song);
    std::vector<uint8_t> cut = good;
    // Keeps the headers whole and ends 12 bytes into the first pattern, so that the pattern's own
    // size is what runs past the end.
    cut.resize(tarni_test::xm_first_pattern_offset + 12);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* phrase;  // "" when it is packed
    } cases[] = {
        {"a playable module", good, ""},
        {"not a module", {'n', 'o', 't', ' ', 'x', 'm'}, "not an XM module"},
        {"cut inside its pattern data", cut, "runs past the end of the file"},
        {"cut inside its header", std::vector<uint8_t>(good.begin(), good.begin() + 100),
         "truncated"},
        {"no sync commands", silent_cues, "no sync commands (W xx or EFx)"},
    };
    datatool::report r;
    // The module is added to src before unpacking, so that the manifest lists it. Each case then
    // only replaces the file's bytes in the unpacked directory.
    ASSERT_EQ(datatool::write_binary_file(src + "/tarni.XM", good), "");
    const std::string in = root + "/in";
    ASSERT_EQ(datatool::unpack(src, in, false, r), 0) << joined(r);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = root + "/packed";
        // Cleared for each case, since the check for an empty output would otherwise find the
        // files that the good module left there.
        fs::remove_all(out);
        ASSERT_EQ(datatool::write_binary_file(in + "/tarni.XM", c.bytes), "");
        r = {};
        if (!c.phrase[0]) {
            EXPECT_EQ(datatool::pack(in, out, r), 0) << joined(r);
            EXPECT_TRUE(bytes_of(out + "/tarni.XM") == good);
            continue;
        }
        EXPECT_EQ(datatool::pack(in, out, r), 1);
        // The one problem must be about the module, as the rest of the set is the same good data
        // throughout.
        ASSERT_EQ(r.problems.size(), 1u) << joined(r);
        const std::string where = in + "/tarni.XM: module: ";
        EXPECT_EQ(r.problems[0].compare(0, where.size(), where), 0) << joined(r);
        EXPECT_NE(r.problems[0].find(c.phrase), std::string::npos) << joined(r);
        // Pack may or may not have created the directory before it refused; either way it must
        // hold nothing.
        EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out));
    }
}

// The cases differ from those of the previous test in that the module can be played and has cues;
// the question is whether those cues come often enough for each part to finish.
TEST_F(DataTool, PackRunsTheCueCheckAndWarnsWhenTheShowCannotReachItsEnd) {
    // The module is packed either way (a work in progress); the warning names the
    // stage and the reason, as tarni-data cues does.
    const struct {
        const char* name;
        std::vector<uint8_t> module;
        const char* warning;  // "" the show reaches its end
    } cases[] = {
        {"every stage cued", tarni_test::sync_module(tarni_test::all_stage_cues(), 3), ""},
        {"W00 only", tarni_test::sync_module({0, 0, 0}, 4),
         "tarni.XM: the show cannot reach its end: from stage 0 (0:00.00) part 1 (logo one) "
         "waits for ever for W01 #1"},
        {"four W01", tarni_test::sync_module({0, 1, 1, 0, 1, 1}, 4),
         "tarni.XM: the show cannot reach its end: from stage 2 "},
    };
    datatool::report r;
    // The first case's module serves only to get a module into the manifest; the loop overwrites
    // it before each pack.
    ASSERT_EQ(datatool::write_binary_file(src + "/tarni.XM", cases[0].module), "");
    const std::string in = root + "/in";
    ASSERT_EQ(datatool::unpack(src, in, false, r), 0) << joined(r);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = root + "/packed";
        fs::remove_all(out);
        ASSERT_EQ(datatool::write_binary_file(in + "/tarni.XM", c.module), "");
        r = {};
        // Packing succeeds with each of the three modules, and the bytes are copied unchanged even
        // when the show would wait for ever.
        EXPECT_EQ(datatool::pack(in, out, r), 0) << joined(r);
        EXPECT_TRUE(bytes_of(out + "/tarni.XM") == c.module);
        std::string cue_lines;
        // Cue warnings start with the bare file name, 9 characters with the colon, and not with
        // the directory as other warnings do. Keeping just these stops an unrelated warning from
        // meeting or upsetting the checks.
        for (const std::string& w : r.warnings)
            if (w.compare(0, 9, "tarni.XM:") == 0) cue_lines += w + "\n";
        if (!c.warning[0]) {
            // Its cues come fast, so gaps are short (warned), but the show ends.
            EXPECT_EQ(cue_lines.find("cannot reach its end"), std::string::npos) << cue_lines;
            continue;
        }
        // A search is enough, because the cue check may warn about short gaps as well and the
        // order of its lines is not fixed here.
        EXPECT_NE(cue_lines.find(c.warning), std::string::npos) << cue_lines;
        // The hint must name the packed directory and not the unpacked one, so that the command
        // can be run as printed.
        EXPECT_NE(cue_lines.find("tarni-data cues " + out + " prints the timeline"),
                  std::string::npos)
            << cue_lines;
    }
}
