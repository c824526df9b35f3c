/*
 * Rasterises triangles and lines into 320 x 200 byte frames. A triangle is sorted by y, its edges
 * are scanned into short_edges and long_edge, and each row between the two tables is cut to the
 * frame and passed to a span filler, which steps the attributes across and looks the pixels up in
 * the planes. The tables are shared by both triangle kinds, so one triangle must be finished
 * before the next is scanned. Lines bypass the tables and are clipped on their own.
 */
#include "engine3d/fillers.h"

#include <utility>

#include "engine3d/model.h"
#include "engine3d/wrap.h"
#include "show/state.h"

namespace tarni {

// Indexed by frame row. Rows outside the current triangle keep values from earlier ones, so only
// the rows just scanned may be read.
edge_table short_edges;
edge_table long_edge;

namespace {

constexpr int32_t last_row = 199;
constexpr int32_t last_column = 319;

// Edge stepping shared by both scanners: the running values are 16.16; attr_shift
// is 8 for 8.8 attributes and 16 for integer ones.
template <int count>
void scan_edge(int32_t x0, int32_t y0, const int32_t* k0, int32_t x1, int32_t y1, const int32_t* k1,
               int attr_shift, edge_row* table) {
    // The caller passes y0 <= y1. A flat edge keeps zero steps and writes its start point to one
    // row. From (10, 20) to (13, 22) the step is 1.5, and rows 20 to 22 get x = 10, 11 and 13.
    const int32_t dy = wrap::sub(y1, y0);
    int32_t step_x = 0, step[count] = {};
    if (dy > 0) {
        step_x = wrap::div(wrap::shl(wrap::sub(x1, x0), 16), dy);
        for (int k = 0; k < count; ++k)
            step[k] = wrap::div(wrap::shl(wrap::sub(k1[k], k0[k]), 16), dy);
    }
    int32_t x = wrap::shl(x0, 16), value[count];
    for (int k = 0; k < count; ++k) value[k] = wrap::shl(k0[k], 16);
    int32_t row = y0;
    if (y0 < 0) {
        // Rows above the frame are skipped in one go: y0 = -5 advances every running value by five
        // steps, so row 0 gets what stepping would have reached.
        const int32_t skip = wrap::neg(y0);
        x = wrap::add(x, wrap::mul(skip, step_x));
        for (int k = 0; k < count; ++k) value[k] = wrap::add(value[k], wrap::mul(skip, step[k]));
        row = 0;
    }
    const int32_t end = y1 < last_row ? y1 : last_row;
    // The end row is included. An edge wholly above or below the frame writes nothing.
    for (; row <= end; ++row) {
        edge_row& e = table[row];
        e.x = x >> 16;
        int32_t* attr[4] = {&e.a, &e.b, &e.c, &e.d};
        // Vertex attributes come in as integers: 100 is stored as 25600 with shift 8 and as 100
        // with shift 16. With count 2 the c and d fields are left as they were.
        for (int k = 0; k < count; ++k) *attr[k] = value[k] >> attr_shift;
        x = wrap::add(x, step_x);
        for (int k = 0; k < count; ++k) value[k] = wrap::add(value[k], step[k]);
    }
}

// Sorts three vertices by y with the three compare-exchanges of the original.
template <class V>
void sort_by_y(V& v0, V& v1, V& v2) {
    if (v0.y > v1.y) std::swap(v0, v1);
    if (v0.y > v2.y) std::swap(v0, v2);
    if (v1.y > v2.y) std::swap(v1, v2);
}

// Cuts a span end at column 0 or 319 and corrects its attributes with the
// per-pixel step (frac bits: 8 for 8.8 attributes, 16 for integers).
template <int count>
bool clip_span(edge_row& l, edge_row& r, int frac) {
    if (l.x < 0 || r.x > last_column) {
        int32_t* la[4] = {&l.a, &l.b, &l.c, &l.d};
        int32_t* ra[4] = {&r.a, &r.b, &r.c, &r.d};
        // The steps are taken from the uncut span, before either end moves. The caller has ruled
        // out equal ends, which would make this width zero.
        const int32_t width = wrap::sub(r.x, l.x);
        int32_t s[count];
        for (int k = 0; k < count; ++k)
            s[k] = wrap::div(wrap::shl(wrap::sub(*ra[k], *la[k]), frac), width);
        // With x from -10 to 30 and an attribute from 0 to 80, the step is 2, so the cut at column
        // 0 raises the left value to 20.
        if (l.x < 0) {
            for (int k = 0; k < count; ++k)
                *la[k] = wrap::sub(wrap::shl(*la[k], frac), wrap::mul(s[k], l.x)) >> frac;
            l.x = 0;
        }
        if (r.x > last_column) {
            const int32_t over = wrap::sub(r.x, last_column);
            for (int k = 0; k < count; ++k)
                *ra[k] = wrap::sub(wrap::shl(*ra[k], frac), wrap::mul(s[k], over)) >> frac;
            r.x = last_column;
        }
    }
    // False also covers spans wholly beside the frame: x from -20 to -5 becomes 0 to -5. A span
    // cut down to a single column is dropped as well.
    return l.x < r.x;
}

// Rows top..bottom of the triangle already scanned: spans between the two tables.
template <int count, class Emit>
void fill_rows(int32_t top, int32_t bottom, int frac, Emit emit) {
    for (int32_t row = top; row <= bottom; ++row) {
        // These are copies, so clipping leaves the tables alone. Left and right are chosen per
        // row, since the middle vertex may lie on either side of the long edge.
        edge_row p = short_edges[row], q = long_edge[row];
        if (p.x == q.x) continue;
        edge_row& l = p.x < q.x ? p : q;
        edge_row& r = p.x < q.x ? q : p;
        if (!clip_span<count>(l, r, frac)) continue;
        emit(row, l, r);
    }
}

// Besides guarding the frame write, this ensures x_left <= x_right, so the pixel count the fillers
// divide by is at least 1.
bool span_inside(int32_t row, int32_t x_left, int32_t x_right) {
    return row >= 0 && row <= last_row && x_left >= 0 && x_right <= last_column &&
           x_left <= x_right;
}

// Integer part of an 8.8 value modulo 256, so coordinates wrap around the 256-wide maps: 25600
// gives 100 and -1 gives 255.
inline uint32_t byte1(int32_t v) {
    return (static_cast<uint32_t>(v) >> 8) & 255;
}

}  // namespace

void scan_edge4(const bump_vertex& p0, const bump_vertex& p1, edge_row* table) {
    const int32_t k0[4] = {p0.a, p0.b, p0.c, p0.d}, k1[4] = {p1.a, p1.b, p1.c, p1.d};
    scan_edge<4>(p0.x, p0.y, k0, p1.x, p1.y, k1, 8, table);
}

void scan_edge2(const env_vertex& p0, const env_vertex& p1, edge_row* table) {
    const int32_t k0[2] = {p0.a, p0.b}, k1[2] = {p1.a, p1.b};
    scan_edge<2>(p0.x, p0.y, k0, p1.x, p1.y, k1, 16, table);
}

void draw_bump_triangle(bump_vertex v0, bump_vertex v1, bump_vertex v2, const uint8_t* planes,
                        uint8_t* frame) {
    // The vertices are taken by value, so sorting does not disturb the caller's. The scanners need
    // the ascending order.
    sort_by_y(v0, v1, v2);
    const int32_t top = v0.y > 0 ? v0.y : 0, bottom = v2.y < last_row ? v2.y : last_row;
    if (top > last_row || bottom < 0 || top == bottom) return;
    scan_edge4(v0, v1, short_edges);
    // Must follow the first short edge: both write row v1.y, and this one leaves v1 there. With a
    // flat top that row then runs from v0 to v1, giving the full width.
    scan_edge4(v1, v2, short_edges);
    scan_edge4(v0, v2, long_edge);
    fill_rows<4>(
        top, bottom, 8, [planes, frame](int32_t row, const edge_row& l, const edge_row& r) {
            fill_bump_span(row, bump_span{l.x, r.x, l.a, r.a, l.b, r.b, l.c, r.c, l.d, r.d}, planes,
                           frame);
        });
}

void draw_env_triangle(env_vertex v0, env_vertex v1, env_vertex v2, const uint8_t* planes,
                       uint8_t* frame) {
    sort_by_y(v0, v1, v2);
    const int32_t top = v0.y > 0 ? v0.y : 0, bottom = v2.y < last_row ? v2.y : last_row;
    if (top > last_row || bottom < 0 || top == bottom) return;
    scan_edge2(v0, v1, short_edges);
    scan_edge2(v1, v2, short_edges);
    scan_edge2(v0, v2, long_edge);
    fill_rows<2>(top, bottom, 16,
                 [planes, frame](int32_t row, const edge_row& l, const edge_row& r) {
                     fill_env_span(row, env_span{l.x, r.x, l.a, r.a, l.b, r.b}, planes, frame);
                 });
}

void fill_bump_span(int32_t row, const bump_span& s, const uint8_t* planes, uint8_t* frame) {
    if (!span_inside(row, s.x_left, s.x_right)) return;
    const uint8_t* light = planes + light_map_plane * plane_size;
    const uint8_t* shade = planes + shade_table_plane * plane_size;
    const uint8_t* texture = planes + surface_texture_plane * plane_size;
    const uint8_t* grad_x = planes + bump_dx_plane * plane_size;
    const uint8_t* grad_y = planes + bump_dy_plane * plane_size;
    // Both ends are included. The steps are added before each lookup, so the first pixel is
    // already one step past the left value and the last reaches the right value, less the rounding
    // of the division.
    const int32_t n = s.x_right - s.x_left + 1;
    const int32_t sa = wrap::sub(s.a_right, s.a_left) / n, sb = wrap::sub(s.b_right, s.b_left) / n;
    const int32_t sc = wrap::sub(s.c_right, s.c_left) / n, sd = wrap::sub(s.d_right, s.d_left) / n;
    int32_t a = s.a_left, b = s.b_left, c = s.c_left, d = s.d_left;
    uint8_t* out = frame + row * 320 + s.x_left;
    for (int32_t i = 0; i < n; ++i) {
        a = wrap::add(a, sa);
        b = wrap::add(b, sb);
        c = wrap::add(c, sc);
        d = wrap::add(d, sd);
        // c selects the column and d the row, and the same offset serves both gradients and the
        // surface texture.
        const uint32_t e = byte1(d) << 8 | byte1(c);
        // The gradients shift the light map lookup and wrap at 256, so a gradient byte of 255 acts
        // as -1.
        const uint32_t u = (byte1(a) + grad_x[e]) & 255, v = (byte1(b) + grad_y[e]) & 255;
        const uint32_t lit = light[v << 8 | u];
        out[i] = shade[static_cast<uint32_t>(texture[e]) << 8 | lit];
    }
}

void fill_env_span(int32_t row, const env_span& s, const uint8_t* planes, uint8_t* frame) {
    if (!span_inside(row, s.x_left, s.x_right)) return;
    const uint8_t* light = planes + light_map_plane * plane_size;
    const int32_t n = s.x_right - s.x_left + 1;
    // The integer attributes are raised to 8.8 here. From 10 to 20 over five pixels the step is
    // 512, and the pixels use 12, 14, 16, 18 and 20.
    const int32_t sa = wrap::shl(wrap::sub(s.a_right, s.a_left), 8) / n;
    const int32_t sb = wrap::shl(wrap::sub(s.b_right, s.b_left), 8) / n;
    int32_t a = wrap::shl(s.a_left, 8), b = wrap::shl(s.b_left, 8);
    uint8_t* out = frame + row * 320 + s.x_left;
    for (int32_t i = 0; i < n; ++i) {
        a = wrap::add(a, sa);
        b = wrap::add(b, sb);
        // Here a selects the light map row and b the column; fill_bump_span takes the column from
        // a and the row from b.
        out[i] = light[byte1(a) << 8 | byte1(b)];
    }
}

void draw_line_into(uint8_t* frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    int32_t colour) {
    const uint8_t c = static_cast<uint8_t>(colour);
    // Steps along the longer axis, so the line has no gaps; equal lengths take the y branch. The
    // end with the larger coordinate on that axis is not drawn, and a single point draws nothing.
    if (wrap::abs(wrap::sub(x1, x0)) > wrap::abs(wrap::sub(y1, y0))) {
        if (x1 < x0) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        // Nine fraction bits: from (0, 0) to (4, 2) the slope is 256, and columns 0 to 3 get rows
        // 0, 0, 1 and 1.
        const int32_t slope = wrap::div(wrap::shl(wrap::sub(y1, y0), 9), wrap::sub(x1, x0));
        int32_t y = wrap::shl(y0, 9);
        if (x0 < 0) {
            // x0 is negative, so this moves y forward to its value at column 0.
            y = wrap::sub(y, wrap::mul(x0, slope));
            x0 = 0;
        }
        const int32_t x_end = x1 < 320 ? x1 : 320;
        for (int32_t x = x0; x < x_end; ++x) {
            const int32_t row = y >> 9;
            // Rows are tested per pixel, as a line may enter or leave the frame at the top or
            // bottom along its way.
            if (row >= 0 && row < 200) frame[row * 320 + x] = c;
            y = wrap::add(y, slope);
        }
    } else {
        if (y1 < y0) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        // In this branch y1 equals y0 only when both ends coincide, so the zero slope just avoids
        // the division.
        const int32_t slope =
            y1 > y0 ? wrap::div(wrap::shl(wrap::sub(x1, x0), 9), wrap::sub(y1, y0)) : 0;
        int32_t x = wrap::shl(x0, 9);
        if (y0 < 0) {
            x = wrap::sub(x, wrap::mul(y0, slope));
            y0 = 0;
        }
        const int32_t y_end = y1 < 200 ? y1 : 200;
        for (int32_t y = y0; y < y_end; ++y) {
            const int32_t col = x >> 9;
            if (col >= 0 && col < 320) frame[y * 320 + col] = c;
            x = wrap::add(x, slope);
        }
    }
}

// Draws into the layer that blend_window mixes over the picture, so only the part under the band
// shows.
void draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour) {
    draw_line_into(line_layer, x0, y0, x1, y1, colour);
}

}  // namespace tarni
