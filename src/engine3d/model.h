// The object file "tarni.3d", the four object models, the five 256x256 map planes
// in work_area and the precalculations done once after loading.
#pragma once
#include <cstdint>
#include <cstdio>

#include "show/state.h"

namespace tarni {

constexpr int max_vertices = 2000;
constexpr int max_faces = 4000;
constexpr int max_tex_coords = 4000;
constexpr int object_count = 4;

// Three signed 32-bit values: a point, a normal, a face's vertex indices or a
// face's texture-coordinate indices.
struct int3 {
    int32_t x, y, z;
};

// Texture coordinate in texels (0-255); the file's third value is ignored.
struct tex_coord {
    int32_t u, v;
};

struct object_model {
    int3 vertices[max_vertices];           // model vertices, as read
    int3 rotated[max_vertices];            // written each frame by rotate_object
    int3 normals[max_vertices];            // unit vertex normals scaled to 256
    int3 rotated_normals[max_vertices];    // written each frame by rotate_object
    int3 face_normals[max_faces];          // unit face normals scaled to 256
    int3 faces[max_faces];                 // vertex indices i0, i1, i2
    tex_coord tex_coords[max_tex_coords];  // as read
    int3 face_tex[max_faces];              // texture indices t0, t1, t2 of face k
};

extern object_model object_models[object_count];

// Shared by all four objects: each load replaces them, so the last object's
// counts serve all four.
extern int32_t vertex_count;
extern int32_t face_count;

extern uint8_t object_palette[768];
extern uint8_t light_palette[768];

// The five planes lie at fixed 64 KiB distances from one base in work_area.
constexpr size_t plane_size = 65536;
constexpr size_t light_map_plane = 0;
constexpr size_t shade_table_plane = 1;  // holds the bump heights until the gradients exist
constexpr size_t surface_texture_plane = 2;
constexpr size_t bump_dx_plane = 3;
constexpr size_t bump_dy_plane = 4;
constexpr size_t map_planes_size = 5 * plane_size;

// Base of the five planes (work_area must be allocated).
inline uint8_t* map_planes() {
    return work_area + map_planes_offset;
}
inline uint8_t* map_plane(size_t k) {
    return map_planes() + k * plane_size;
}

// Size in bytes of one object block with the given counts.
constexpr int64_t object_block_size(int64_t v, int64_t f, int64_t n, int64_t q) {
    return 198180 + 12 * (v + f + n + q);
}

// Reads the next object block of the open stream into object_models[index], the
// shared counts, the planes and object_palette (also written to the DAC), then
// derives the bump gradients and the shade table. Counts beyond the capacities
// are clamped (the excess records skipped), indices out of range become 0, and a
// short read leaves zeros, so a bad file never reaches outside the arrays.
void load_object(std::FILE* stream, int index);
// load_object's reading alone, without the map precalculations that follow it (the
// bump gradients and the shade table): for fuzzing the reader, where they would cost
// most of the time on every input.
void read_object(std::FILE* stream, int index);

// Face and vertex normals of object_models[index], unit vectors scaled to 256;
// a zero-length normal (zero-area face, vertex of no face) stays (0, 0, 0).
void compute_normals(int index);

// Plane 1 byte j*256 + i = min(255, i*i*j*j >> 19).
void build_shade_table();

// Piecewise-linear ramp from black through the peak colour at knee*255 to white,
// into light_palette and the DAC. Entry 0 is black; entry i shows the ramp at i - 1.
void build_light_palette(int32_t red_peak, int32_t green_peak, int32_t blue_peak, float knee);

// The loading sequence of the first object part: the four objects of "tarni.3d",
// the light palette (200, 200, 255, 0.7) and the normals. A missing file is fatal.
void load_objects();

}  // namespace tarni
