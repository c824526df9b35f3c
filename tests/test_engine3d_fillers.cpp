// Edge scanning, triangle and span filling, and line drawing of the object engine.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "engine3d/fillers.h"
#include "engine3d/model.h"
#include "show/state.h"
#include "support/virtual_pc.h"

using namespace tarni;

namespace {

// A 320x200 frame inside guard bytes that nothing may touch.
struct guarded_frame {
    // The guards reach 4096 bytes to each side, a little over 12 rows of 320, so a stray write
    // further out than that is not noticed here.
    static constexpr size_t guard = 4096;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(frame_size + 2 * guard, 0xCC);
    // Clearing the frame to 0 lets the tests treat any nonzero byte as a drawn pixel.
    guarded_frame() { std::fill(frame(), frame() + frame_size, 0); }
    uint8_t* frame() { return bytes.data() + guard; }
    uint8_t at(int x, int y) { return frame()[y * 320 + x]; }
    bool guards_intact() const {
        // One index walks both guards: byte i lies before the frame, and byte guard + frame_size +
        // i lies after it.
        for (size_t i = 0; i < guard; ++i)
            if (bytes[i] != 0xCC || bytes[guard + frame_size + i] != 0xCC) return false;
        return true;
    }
    // A pixel drawn with value 0 is not counted, so a test that compares this count needs cases
    // whose expected bytes are all nonzero.
    int count_set() {
        int n = 0;
        for (size_t i = 0; i < frame_size; ++i) n += frame()[i] != 0;
        return n;
    }
};

// Five planes: the light map encodes row (high nibble) and column (low nibble),
// modulo 16, and the plane after it starts with 0xEE so a read past row 255 shows.
struct test_planes {
    // Planes that the constructor does not fill stay 0, which gives the bump gradients a neutral
    // default.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(map_planes_size, 0);
    test_planes() {
        for (int r = 0; r < 256; ++r)
            for (int c = 0; c < 256; ++c) light()[r * 256 + c] = uint8_t((r & 15) << 4 | (c & 15));
        // Texture 2 everywhere; shade_table row 2 passes the light value through,
        // row 1 is 200 and every other byte (plane 1 row 0 too) is 0xEE.
        std::fill(plane(surface_texture_plane), plane(surface_texture_plane) + plane_size, 2);
        std::fill(plane(shade_table_plane), plane(shade_table_plane) + plane_size, 0xEE);
        for (int l = 0; l < 256; ++l) {
            // The shade byte is found at texture * 256 + light. With texture 2 and light 0x34 the
            // index is 2 * 256 + 0x34 and the result is 0x34 again, so the frame shows which light
            // map cell was read.
            plane(shade_table_plane)[2 * 256 + l] = uint8_t(l);
            plane(shade_table_plane)[256 + l] = 200;
        }
    }
    uint8_t* plane(size_t k) { return bytes.data() + k * plane_size; }
    uint8_t* light() { return plane(light_map_plane); }
    const uint8_t* base() const { return bytes.data(); }
};

// Both ends are included, as in a span, where x_right is itself drawn. The values are widened to
// int to compare directly with the expected lists.
std::vector<int> row_pixels(guarded_frame& f, int row, int x0, int x1) {
    std::vector<int> v;
    for (int x = x0; x <= x1; ++x) v.push_back(f.at(x, row));
    return v;
}

TEST(EnvSpan, FirstPixelIsOneStepInAndAddressesRowAColumnB) {
    struct span_case {
        const char* what;
        // The fields are x_left, x_right, then the left and right values of the row and of the
        // column. The step is the difference divided by the pixel count: columns 10 to 13 with 0
        // to 8 give 8 / 4 = 2, and the pixels read columns 2, 4, 6, 8. With 0 to 10 over three
        // pixels the step truncates to 853 / 256, so the last pixel reads 9 and not 10.
        env_span span;
        std::vector<int> expected;
    } cases[] = {
        {"exact steps", {10, 13, 3, 3, 0, 8}, {0x32, 0x34, 0x36, 0x38}},
        {"truncated step 640", {10, 13, 3, 3, 0, 10}, {0x32, 0x35, 0x37, 0x3A}},
        {"x_right value not reached", {10, 12, 3, 3, 0, 10}, {0x33, 0x36, 0x39}},
        {"row from a (env_u)", {0, 3, 0, 8, 5, 5}, {0x25, 0x45, 0x65, 0x85}},
        {"env_u 256 is row 0", {20, 21, 256, 256, 7, 7}, {0x07, 0x07}},
        {"env_u 255", {20, 21, 255, 255, 7, 7}, {0xF7, 0xF7}},
        {"env_v 256 is column 0", {20, 21, 2, 2, 256, 256}, {0x20, 0x20}},
        {"falling values", {0, 3, 3, 3, 8, 0}, {0x36, 0x34, 0x32, 0x30}},
    };
    test_planes planes;
    for (const auto& c : cases) {
        guarded_frame f;
        fill_env_span(7, c.span, planes.base(), f.frame());
        EXPECT_EQ(row_pixels(f, 7, c.span.x_left, c.span.x_right), c.expected) << c.what;
        // Together with the row comparison, an equal count shows that no other pixel in the frame
        // was set.
        EXPECT_EQ(f.count_set(), int(c.expected.size())) << c.what;
        EXPECT_TRUE(f.guards_intact()) << c.what;
    }
}

TEST(BumpSpan, AddressesPlanesAsSpecified) {
    test_planes planes;
    // Texture row 5 column 9 selects shade row 1 (all 200); the gradients at e = 0 are -1, +2.
    planes.plane(surface_texture_plane)[5 * 256 + 9] = 1;
    // 255 acts as -1 because the sum is taken modulo 256. Only offset 0 has gradients, so they
    // affect just the cases whose c and d are both 0.
    planes.plane(bump_dx_plane)[0] = 255;
    planes.plane(bump_dy_plane)[0] = 2;
    struct span_case {
        const char* what;
        // After the two columns come left and right pairs of a, b, c and d in 8.8 fixed point,
        // hence the shifts by 8.
        bump_span span;
        std::vector<int> expected;
    } cases[] = {
        // e = 256 * 1 + 1 (no gradients there): light row from b, column from a.
        {"first pixel one step in",
         {10, 13, 0, 8 << 8, 3 << 8, 3 << 8, 1 << 8, 1 << 8, 1 << 8, 1 << 8},
         {0x32, 0x34, 0x36, 0x38}},
        {"gradients added modulo 256",
         {0, 1, 0, 0, 14 << 8, 14 << 8, 0, 0, 0, 0},
         {0x0F, 0x0F}},  // u = 0 - 1 = 255, v = 14 + 2 = 16 -> row 0
        {"texture row from d, column from c",
         {0, 1, 0, 0, 0, 0, 9 << 8, 9 << 8, 5 << 8, 5 << 8},
         {200, 200}},
        {"texture transposed misses",
         {0, 1, 0, 0, 0, 0, 5 << 8, 5 << 8, 9 << 8, 9 << 8},
         {0x00, 0x00}},
        {"fraction bits ignored, 8-bit wrap",
         {0, 1, (256 + 4) << 8 | 0x7F, (256 + 4) << 8 | 0x7F, 3 << 8, 3 << 8, 1 << 8, 1 << 8,
          1 << 8, 1 << 8},
         {0x34, 0x34}},
    };
    for (const auto& c : cases) {
        guarded_frame f;
        // Row 199 is the last one, so a write that runs past its end lands in the upper guard.
        fill_bump_span(199, c.span, planes.base(), f.frame());
        // There is no count_set check here because the transposed case expects pixels of value 0.
        EXPECT_EQ(row_pixels(f, 199, c.span.x_left, c.span.x_right), c.expected) << c.what;
        EXPECT_TRUE(f.guards_intact()) << c.what;
    }
}

TEST(Spans, OutsideTheFrameAreIgnored) {
    test_planes planes;
    guarded_frame f;
    fill_env_span(-1, {0, 10, 1, 1, 1, 1}, planes.base(), f.frame());
    fill_env_span(200, {0, 10, 1, 1, 1, 1}, planes.base(), f.frame());
    // Columns 0 to 10 of this span are visible, yet nothing is drawn: a span that crosses the
    // border is dropped whole, so clipping has to happen before the call.
    fill_env_span(5, {-3, 10, 1, 1, 1, 1}, planes.base(), f.frame());
    fill_bump_span(5, {300, 320, 0, 0, 0, 0, 0, 0, 0, 0}, planes.base(), f.frame());
    EXPECT_EQ(f.count_set(), 0);
    EXPECT_TRUE(f.guards_intact());
}

TEST(ScanEdge, PreStepsAboveRowZeroAndStopsAt199) {
    static edge_table table;
    // The value -1 marks rows that no scan has written, which is how the checks below detect
    // writes outside an edge's range.
    for (auto& r : table) r = {-1, -1, -1, -1, -1};
    // x runs 0 -> 100 and a 0 -> 100 over rows -50 .. 250.
    scan_edge2({0, -50, 0, 0}, {300, 250, 300, 0}, table);
    // The edge moves 300 columns in 300 rows, one per row. Row 0 is 50 rows below the start, so x
    // and a are both 50 there, and row 199 is 249 rows below it.
    EXPECT_EQ(table[0].x, 50);
    EXPECT_EQ(table[0].a, 50);
    EXPECT_EQ(table[199].x, 249);
    EXPECT_EQ(table[199].a, 249);
    EXPECT_EQ(table[100].b, 0);
    // 8.8 attributes in the four-attribute scanner, rows from y0 to y1 inclusive.
    for (auto& r : table) r = {-1, -1, -1, -1, -1};
    scan_edge4({10, 20, 0, 1, 2, 3}, {10, 22, 4, 1, 2, 3}, table);
    EXPECT_EQ(table[19].x, -1);
    EXPECT_EQ(table[20].a, 0);
    // a rises from 0 to 4 over two rows, so the middle row holds 2, stored as 2 << 8. The
    // two-attribute scanner stores plain integers instead, as the 50 above shows.
    EXPECT_EQ(table[21].a, 2 << 8);
    EXPECT_EQ(table[22].a, 4 << 8);
    EXPECT_EQ(table[22].d, 3 << 8);
    EXPECT_EQ(table[23].x, -1);
    // A flat edge writes only row y0, with its start values.
    scan_edge2({7, 30, 5, 6}, {90, 30, 50, 60}, table);
    EXPECT_EQ(table[30].x, 7);
    EXPECT_EQ(table[30].a, 5);
    // This row still holds -1 from the second reset, since the four-attribute scan covered only
    // rows 20 to 22.
    EXPECT_EQ(table[31].x, -1);
}

TEST(Triangles, RowsOutsideOrDegenerateDrawNothing) {
    test_planes planes;
    struct tri_case {
        const char* what;
        env_vertex v0, v1, v2;
    } cases[] = {
        {"above the frame", {10, -30, 1, 1}, {60, -5, 1, 1}, {0, -1, 1, 1}},
        {"below the frame", {10, 200, 1, 1}, {60, 260, 1, 1}, {0, 230, 1, 1}},
        {"clipped to one row", {10, -30, 1, 1}, {60, 0, 1, 1}, {0, -10, 1, 1}},
        {"narrower than two pixels", {10, 0, 1, 1}, {10, 50, 1, 1}, {11, 50, 1, 1}},
        {"left of the frame", {-100, 0, 1, 1}, {-10, 50, 1, 1}, {-60, 90, 1, 1}},
        {"right of the frame", {330, 0, 1, 1}, {400, 50, 1, 1}, {340, 90, 1, 1}},
    };
    for (const auto& c : cases) {
        guarded_frame f;
        draw_env_triangle(c.v0, c.v1, c.v2, planes.base(), f.frame());
        // All vertices carry a = b = 1, which reads 0x11 from the light map, so any pixel drawn by
        // mistake would be counted.
        EXPECT_EQ(f.count_set(), 0) << c.what;
        EXPECT_TRUE(f.guards_intact()) << c.what;
    }
}

TEST(Triangles, PartlyAboveRowZeroIsPreStepped) {
    test_planes planes;
    guarded_frame f;
    // Any vertex order: the filler sorts by y.
    draw_env_triangle({100, 50, 1, 1}, {50, -50, 1, 1}, {0, 50, 1, 1}, planes.base(), f.frame());
    // Row 0 lies halfway down: long edge at x = 25, short edge at x = 75.
    EXPECT_EQ(f.at(24, 0), 0);
    // The span includes both edge columns, 25 and 75.
    EXPECT_EQ(f.at(25, 0), 0x11);
    EXPECT_EQ(f.at(75, 0), 0x11);
    EXPECT_EQ(f.at(76, 0), 0);
    EXPECT_EQ(f.at(50, 50), 0x11);  // bottom row y2 = 50 is drawn (0..100 wide)
    EXPECT_EQ(f.at(50, 51), 0);
    EXPECT_TRUE(f.guards_intact());
}

// b runs as x + 64 across the triangle; the visible pixels must keep that mapping
// (within the truncation of the steps) wherever the span is cut at column 0 or 319.
void expect_b_follows_x(guarded_frame& f, int rows, const char* what) {
    int checked = 0;
    // The triangles passed in have a flat top on row 0 and their tip on row 100. Row 0 and the
    // rows from the limit down to the tip are left out.
    for (int y = 1; y < rows; ++y) {
        for (int x = 0; x < 320; ++x) {
            uint8_t p = f.at(x, y);
            // A zero is either undrawn or a drawn pixel whose column is a multiple of 16, such as
            // x = 0 with b = 64. Both are skipped.
            if (p == 0) continue;
            int column = p & 15, expected = (x + 64) & 15;
            // The difference is taken around the 16-value circle, so column 15 against an expected
            // 0 gives 15, which means one too low and passes. Up to 2 either way is accepted.
            int diff = (column - expected + 16) % 16;
            // A failed ASSERT leaves only this helper, so the calling test goes on with its next
            // case.
            ASSERT_TRUE(diff <= 2 || diff >= 14) << what << " at " << x << "," << y;
            ++checked;
        }
    }
    // Without a minimum count an empty frame would pass, because every pixel would be skipped.
    EXPECT_GT(checked, 1000) << what;
}

TEST(Triangles, HorizontalClippingKeepsTexturePositions) {
    test_planes planes;
    // Light map: low nibble = column (b) mod 16, high nibble row (a) = 0 here.
    struct tri_case {
        const char* what;
        // Each vertex is x, y, a, b with b = x + 64. Values above 255 wrap modulo 256, which
        // leaves the low nibble alone: at x = 319, b is 383, wraps to 127, and both end in 15.
        env_vertex v0, v1, v2;
    } cases[] = {
        {"cut on the left", {-64, 0, 0, 0}, {200, 0, 0, 264}, {-64, 100, 0, 0}},
        {"cut on the right", {100, 0, 0, 164}, {500, 0, 0, 564}, {100, 100, 0, 164}},
        {"cut on both sides", {-64, 0, 0, 0}, {500, 0, 0, 564}, {-64, 100, 0, 0}},
        {"not cut", {10, 0, 0, 74}, {300, 0, 0, 364}, {10, 100, 0, 74}},
    };
    for (const auto& c : cases) {
        guarded_frame f;
        draw_env_triangle(c.v0, c.v1, c.v2, planes.base(), f.frame());
        expect_b_follows_x(f, 90, c.what);
        EXPECT_TRUE(f.guards_intact()) << c.what;
    }
    // The same for the bump-mapped filler: a (8.8 in the tables) gives the light column.
    guarded_frame f;
    // Here a is x + 64 while b, c and d stay 0. These planes have zero gradients and texture 2
    // everywhere, so the light value reaches the frame unchanged.
    draw_bump_triangle({-64, 0, 0, 0, 0, 0}, {500, 0, 564, 0, 0, 0}, {-64, 100, 0, 0, 0, 0},
                       planes.base(), f.frame());
    expect_b_follows_x(f, 90, "bump-mapped, both sides");
    EXPECT_TRUE(f.guards_intact());
}

TEST(Lines, EndPointsAndClipping) {
    using pixel_set = std::set<std::pair<int, int>>;
    auto run = [](int x0, int y0, int x1, int y1) {
        guarded_frame f;
        draw_line_into(f.frame(), x0, y0, x1, y1, 255);
        // EXPECT is needed in this lambda, since gtest's ASSERT macros only work in functions that
        // return void.
        EXPECT_TRUE(f.guards_intact());
        pixel_set s;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                if (f.at(x, y)) {
                    s.insert({x, y});
                    EXPECT_EQ(f.at(x, y), 255);
                }
        return s;
    };
    // Both helpers include their last coordinate, so a line from 10 to 20 is expected as 10 to 19.
    auto hline = [](int x0, int x1, int y) {
        pixel_set s;
        for (int x = x0; x <= x1; ++x) s.insert({x, y});
        return s;
    };
    auto vline = [](int x, int y0, int y1) {
        pixel_set s;
        for (int y = y0; y <= y1; ++y) s.insert({x, y});
        return s;
    };
    struct line_case {
        const char* what;
        int x0, y0, x1, y1;
        // The end with the larger major coordinate is left out whichever way the line is given, so
        // a single point draws nothing. Minor coordinates truncate: on the half slope x = 3 gives
        // y = 1.5, drawn at 1. Clipping keeps the slope, so the line from (-5, 0) to (5, 10)
        // enters at (0, 5).
        pixel_set expected;
    } cases[] = {
        {"horizontal", 10, 5, 20, 5, hline(10, 19, 5)},
        {"horizontal reversed", 20, 5, 10, 5, hline(10, 19, 5)},
        {"vertical", 5, 10, 5, 20, vline(5, 10, 19)},
        {"vertical reversed", 5, 20, 5, 10, vline(5, 10, 19)},
        {"single point", 3, 3, 3, 3, {}},
        {"diagonal is y-major", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {"x-major half slope", 0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {"starts left of the frame", -20, 7, 5, 7, hline(0, 4, 7)},
        {"runs past the right edge", 310, 100, 400, 100, hline(310, 319, 100)},
        {"starts above the frame", 40, -30, 40, 3, vline(40, 0, 2)},
        {"runs past the bottom",
         300,
         190,
         340,
         230,
         {{300, 190},
          {301, 191},
          {302, 192},
          {303, 193},
          {304, 194},
          {305, 195},
          {306, 196},
          {307, 197},
          {308, 198},
          {309, 199}}},
        {"y-major clipped on the left", -5, 0, 5, 10, {{0, 5}, {1, 6}, {2, 7}, {3, 8}, {4, 9}}},
        {"entirely outside", -50, -50, -10, -20, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.x0, c.y0, c.x1, c.y1), c.expected) << c.what;
}

TEST(Lines, DrawLineWritesTheLineLayer) {
    // The zero checks below depend on what the buffers held before, so the reset has to come
    // first.
    tarni_test::reset_virtual_pc();
    draw_line(10, 5, 20, 5, 255);
    EXPECT_EQ(line_layer[5 * 320 + 10], 255);
    EXPECT_EQ(line_layer[5 * 320 + 20], 0);
    EXPECT_EQ(back_buffer[5 * 320 + 10], 0);
}

TEST(Fillers, HugeCoordinatesStayInsideTheFrame) {
    test_planes planes;
    guarded_frame f;
    // big - small is 4294966784, more than a signed 32-bit integer can hold, so edge differences
    // computed in 32 bits would overflow.
    const int32_t big = 0x7FFFFF00, small = -0x7FFFFF00;
    draw_env_triangle({small, small, 5, 5}, {big, 3, 9, 9}, {0, big, 1, 1}, planes.base(),
                      f.frame());
    draw_bump_triangle({small, -3, big, small, big, small}, {big, 100, 0, 0, 0, 0},
                       {small, big, 1, 1, 1, 1}, planes.base(), f.frame());
    draw_line_into(f.frame(), small, small, big, big, 255);
    draw_line_into(f.frame(), big, 0, small, 1, 255);
    // The four draws share one frame and only the guards are checked, so what appears inside the
    // frame is left open.
    EXPECT_TRUE(f.guards_intact());
}

}  // namespace
