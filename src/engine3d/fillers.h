// Triangle, span and line fillers of the object engine. Triangles go into a
// 320x200 frame through the five map planes, lines into line_layer.
#pragma once
#include <cstdint>

namespace tarni {

// One screen row of an edge: x is an integer; a-d are 8.8 fixed point in the
// bump-mapped path and plain integers in the light-mapped path.
struct edge_row {
    int32_t x, a, b, c, d;
};
using edge_table = edge_row[200];

extern edge_table short_edges;  // edges 0-1 and 1-2 of the y-sorted triangle
extern edge_table long_edge;    // edge 0-2

// A vertex of the bump-mapped triangle: screen x, y, env_u, env_v, texture u, v.
struct bump_vertex {
    int32_t x, y, a, b, c, d;
};
// A vertex of the light-mapped triangle: screen x, y, env_u, env_v.
struct env_vertex {
    int32_t x, y, a, b;
};

// Bump-mapped span: x_left, x_right, then left/right values of a, b, c, d (8.8).
struct bump_span {
    int32_t x_left, x_right, a_left, a_right, b_left, b_right, c_left, c_right, d_left, d_right;
};
// Light-mapped span: x_left, x_right, then left/right values of a, b (integers).
struct env_span {
    int32_t x_left, x_right, a_left, a_right, b_left, b_right;
};

// Writes the edge's rows (clipped to 0-199) into table: x and a-d in 8.8.
void scan_edge4(const bump_vertex& p0, const bump_vertex& p1, edge_row* table);
// Writes the edge's rows (clipped to 0-199) into table: x, a and b as integers.
void scan_edge2(const env_vertex& p0, const env_vertex& p1, edge_row* table);

// Fills the triangle into frame through the planes starting at planes.
void draw_bump_triangle(bump_vertex v0, bump_vertex v1, bump_vertex v2, const uint8_t* planes,
                        uint8_t* frame);
void draw_env_triangle(env_vertex v0, env_vertex v1, env_vertex v2, const uint8_t* planes,
                       uint8_t* frame);

// Pixels x_left..x_right of row; each pixel is shaded with the values one step in.
// Spans outside the frame (row or columns) are ignored.
void fill_bump_span(int32_t row, const bump_span& s, const uint8_t* planes, uint8_t* frame);
void fill_env_span(int32_t row, const env_span& s, const uint8_t* planes, uint8_t* frame);

// Line into line_layer; the end point with the larger major coordinate is not set.
void draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour);
// Same into any 320x200 frame.
void draw_line_into(uint8_t* frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour);

}  // namespace tarni
