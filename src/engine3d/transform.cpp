/*
 * Turns a model's vertices into sorted, culled screen triangles and hands them to the fillers.
 * rotate_object must run first, because both draw calls start in prepare_frame, which projects the
 * rotated arrays, then keys and sorts the faces. The draw loops walk face_order and skip faces
 * that turn away. The screen, env and face arrays hold one object at a time, so each draw
 * overwrites the previous object's values.
 */
#include "engine3d/transform.h"

#include "data/tables.h"
#include "engine3d/fillers.h"
#include "engine3d/wrap.h"
#include "show/state.h"
#include "show/warm.h"

namespace tarni {

int32_t screen_x[max_vertices];
int32_t screen_y[max_vertices];
int32_t env_u[max_vertices];
int32_t env_v[max_vertices];
int32_t face_depth[max_faces];
int32_t face_order[max_faces];

namespace {

struct rotation {
    int32_t c1, s1, c2, s2, c3, s3;
};

// (a*c - b*s) >> 15 and (b*c + a*s) >> 15 with 32-bit products, as the original.
inline int32_t rot_a(int32_t a, int32_t b, int32_t c, int32_t s) {
    // The shift treats 32768 as 1.0, so a = 100, b = 0, c = 16384 gives 50. It rounds toward minus
    // infinity, so tiny negative results become -1, not 0.
    return wrap::sub(wrap::mul(a, c), wrap::mul(b, s)) >> 15;
}
inline int32_t rot_b(int32_t a, int32_t b, int32_t c, int32_t s) {
    return wrap::add(wrap::mul(b, c), wrap::mul(a, s)) >> 15;
}

// Each stage feeds the next: x and y turn first, then the new x with z, then the new y with the
// new z. Reordering the stages gives a different orientation.
int3 rotate(const int3& p, const rotation& r) {
    int32_t x1 = rot_a(p.x, p.y, r.c1, r.s1);
    int32_t y1 = rot_b(p.x, p.y, r.c1, r.s1);
    int32_t x2 = rot_a(x1, p.z, r.c2, r.s2);
    int32_t z1 = rot_b(x1, p.z, r.c2, r.s2);
    int32_t y2 = rot_a(y1, z1, r.c3, r.s3);
    int32_t z2 = rot_b(y1, z1, r.c3, r.s3);
    return {x2, y2, z2};
}

// Projection, depth keys and the sort shared by both draw paths.
void prepare_frame(int index) {
    project_object(index);
    const object_model& m = object_models[index & 3];
    for (int32_t f = 0; f < face_count; ++f) {
        const int3& face = m.faces[f];
        // Restarting from the identity each time keeps the order of equal keys independent of the
        // previous frame.
        face_order[f] = f;
        face_depth[f] =
            wrap::add(wrap::add(m.rotated[face.x].z, m.rotated[face.y].z), m.rotated[face.z].z);
    }
    sort_faces(0, face_count - 1);
}

// The strict test also drops zero-area faces, including those the loader replaced with (0, 0, 0).
bool visible(const int3& face) {
    return face_winding(screen_x[face.x], screen_y[face.x], screen_x[face.y], screen_y[face.y],
                        screen_x[face.z], screen_y[face.z]) > 0;
}

void exchange_faces(int32_t i, int32_t j) {
    int32_t t = face_depth[i];
    face_depth[i] = face_depth[j];
    face_depth[j] = t;
    t = face_order[i];
    face_order[i] = face_order[j];
    face_order[j] = t;
}

}  // namespace

void rotate_object(int32_t a1, int32_t a2, int32_t a3, int index) {
    object_model& m = object_models[index & 3];
    // The mask wraps angles at 16384 steps per turn, negative ones too: -1 becomes 16383.
    rotation r{cos_table_16k[a1 & 0x3FFF], sin_table_16k[a1 & 0x3FFF], cos_table_16k[a2 & 0x3FFF],
               sin_table_16k[a2 & 0x3FFF], cos_table_16k[a3 & 0x3FFF], sin_table_16k[a3 & 0x3FFF]};
    for (int32_t v = 0; v < vertex_count; ++v) {
        m.rotated[v] = rotate(m.vertices[v], r);
        m.rotated_normals[v] = rotate(m.normals[v], r);
    }
}

void project_object(int index) {
    const object_model& m = object_models[index & 3];
    for (int32_t v = 0; v < vertex_count; ++v) {
        const int3& p = m.rotated[v];
        int32_t d = wrap::sub(512, p.z);
        if (d == 0) d = 1;  // a vertex exactly at the viewer: one unit in front, no fault
        // For x = 100, z = 0 gives 100 * 256 / 512 + 160 = 210, and z = 256 gives 260: larger z is
        // nearer, so ascending depth draws far faces first.
        screen_x[v] = wrap::add(wrap::div(wrap::mul(p.x, 256), d), 160);
        screen_y[v] = wrap::add(wrap::div(wrap::mul(p.y, 200), d), 100);
        // Normals have length 256, so halving gives -128 to 128 and a normal facing along z lands
        // on the map centre, 128.
        env_u[v] = wrap::add(m.rotated_normals[v].x >> 1, 128);
        env_v[v] = wrap::add(m.rotated_normals[v].y >> 1, 128);
    }
}

void sort_faces(int32_t lo, int32_t hi) {
    // An object without faces arrives as hi = -1 and falls through the loop untouched.
    if (lo < 0 || hi >= max_faces) return;
    while (lo < hi) {
        if (hi - lo == 1) {
            // Two keys, what the steps below come to: the pivot is the first, and the
            // two are exchanged when the second is not above it (equal ones too).
            if (face_depth[hi] <= face_depth[lo]) exchange_faces(lo, hi);
            return;
        }
        // Copied by value, since exchanges may move the pivot element. Keys 5, 3, 9, 1 take pivot
        // 3 and become 1, 3, 9, 5; the last pair is then exchanged, giving 1, 3, 5, 9.
        const int32_t pivot = face_depth[lo + (hi - lo) / 2];
        int32_t i = lo, j = hi;
        while (i < j) {
            while (face_depth[i] < pivot) ++i;
            while (face_depth[j] > pivot) --j;
            // Equality counts too: when both scans stop on one element, i and j must still step
            // past each other.
            if (i <= j) exchange_faces(i++, j--);
        }
        // If the scans meet right after an exchange, both ranges include that element; sorting one
        // range after the other still places it correctly.
        if (j > lo) sort_faces(lo, j);
        if (i >= hi) return;
        lo = i;
    }
}

// (0,0), (10,0), (0,10) gives 10 * 10 - 0 * 0 = 100; swapping any two corners negates it.
int32_t face_winding(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return wrap::sub(wrap::mul(wrap::sub(x1, x0), wrap::sub(y2, y0)),
                     wrap::mul(wrap::sub(x2, x0), wrap::sub(y1, y0)));
}

void draw_bump_object(int index) {
    prepare_frame(index);
    const object_model& m = object_models[index & 3];
    const uint8_t* planes = map_planes();
    // Read at random below: the planes by every pixel, the texture records in face order.
    warm_table(planes, map_planes_size);
    warm_table(m.face_tex, size_t(face_count) * sizeof m.face_tex[0]);
    warm_table(m.tex_coords, sizeof m.tex_coords);
    for (int32_t n = 0; n < face_count; ++n) {
        // f, not n, must index both faces and face_tex, so that each corner keeps its own texture
        // coordinate.
        const int32_t f = face_order[n];
        const int3& face = m.faces[f];
        if (!visible(face)) continue;
        const int3& t = m.face_tex[f];
        auto vertex = [&m](int32_t i, int32_t ti) {
            return bump_vertex{screen_x[i], screen_y[i],        env_u[i],
                               env_v[i],    m.tex_coords[ti].u, m.tex_coords[ti].v};
        };
        draw_bump_triangle(vertex(face.x, t.x), vertex(face.y, t.y), vertex(face.z, t.z), planes,
                           back_buffer);
    }
}

void draw_env_object(int index) {
    prepare_frame(index);
    const object_model& m = object_models[index & 3];
    const uint8_t* planes = map_planes();
    warm_table(planes + light_map_plane * plane_size, plane_size);  // read at random below
    for (int32_t n = 0; n < face_count; ++n) {
        const int3& face = m.faces[face_order[n]];
        if (!visible(face)) continue;
        draw_line(screen_x[face.x], screen_y[face.x], screen_x[face.y], screen_y[face.y], 255);
        draw_line(screen_x[face.y], screen_y[face.y], screen_x[face.z], screen_y[face.z], 255);
        draw_line(screen_x[face.z], screen_y[face.z], screen_x[face.x], screen_y[face.x], 255);
        auto vertex = [](int32_t i) {
            return env_vertex{screen_x[i], screen_y[i], env_u[i], env_v[i]};
        };
        draw_env_triangle(vertex(face.x), vertex(face.y), vertex(face.z), planes, back_buffer);
    }
}

}  // namespace tarni
